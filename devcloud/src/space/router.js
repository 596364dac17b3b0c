// Path patterns for the catalogue: "GET /api/space/projects/:id"; a last
// segment "*name" takes the rest of the path (file paths). Parameters are
// percent-decoded.
export class Router {
  constructor() {
    this.routes = [];
  }

  // `options.public`: answered without a signed-in account.
  add(method, pattern, handler, options = {}) {
    const parts = pattern.split('/').filter(Boolean);
    this.routes.push({ method, parts, handler, public: options.public === true });
    return this;
  }

  // The handler and parameters for a request, or null.
  match(method, pathname) {
    const segs = pathname.split('/').filter(Boolean);
    for (const r of this.routes) {
      if (r.method !== method) continue;
      const params = matchParts(r.parts, segs);
      if (params) return { handler: r.handler, params, public: r.public };
    }
    return null;
  }

  // Whether any method answers this path (for 405).
  knows(pathname) {
    const segs = pathname.split('/').filter(Boolean);
    return this.routes.some((r) => matchParts(r.parts, segs));
  }
}

function decode(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return null;
  }
}

function matchParts(parts, segs) {
  const params = {};
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    if (p.startsWith('*')) {
      if (i >= segs.length) return null;
      const rest = segs.slice(i).map(decode);
      if (rest.includes(null)) return null;
      params[p.slice(1)] = rest.join('/');
      return params;
    }
    if (i >= segs.length) return null;
    if (p.startsWith(':')) {
      const v = decode(segs[i]);
      if (v === null) return null;
      params[p.slice(1)] = v;
    } else if (p !== segs[i]) return null;
  }
  return parts.length === segs.length ? params : null;
}
