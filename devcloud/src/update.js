// The download site of updates: the release manifest at the path the
// program's Linux build asks for, and the package it names. Tests set both
// with POST /__dev/update {manifest, file (Base64), stallAfterBytes, status}.
import { detail, jsonBody, sendJson } from './http.js';

export const MANIFEST_PATH = '/download/linux/latest.json';
export const PACKAGE_PATH = '/download/linux/package.zip';

export const updateDevRoutes = {
  'POST /__dev/update': ({ res, state, body }) => {
    const r = jsonBody(body);
    if (!r || typeof r !== 'object' || typeof r.manifest !== 'object' || r.manifest === null) {
      detail(res, 400, 'update needs a manifest object');
      return;
    }
    if (r.file !== undefined && typeof r.file !== 'string') {
      detail(res, 400, 'file is the Base64 of the package');
      return;
    }
    const status = r.status ?? 200;
    if (!Number.isInteger(status) || status < 100 || status > 999) {
      detail(res, 400, 'status must be an HTTP status number');
      return;
    }
    const stall = r.stallAfterBytes;
    if (stall !== undefined && !(Number.isInteger(stall) && stall >= 0)) {
      detail(res, 400, 'stallAfterBytes must be a whole number of bytes');
      return;
    }
    state.update = {
      manifest: r.manifest,
      file: Buffer.from(r.file ?? '', 'base64'),
      stallAfterBytes: stall,
      status,
    };
    sendJson(res, 200, { ok: true, manifest: MANIFEST_PATH, package: PACKAGE_PATH });
  },

  'DELETE /__dev/update': ({ res, state }) => {
    state.update = null;
    sendJson(res, 200, { ok: true });
  },
};

export const updateRoutes = {
  [`GET ${MANIFEST_PATH}`]: ({ res, state }) => {
    if (!state.update) detail(res, 404, 'no release');
    else sendJson(res, 200, state.update.manifest);
  },

  [`GET ${PACKAGE_PATH}`]: ({ res, state }) => {
    const u = state.update;
    if (!u) {
      detail(res, 404, 'no release');
      return;
    }
    if (u.status < 200 || u.status > 299) {
      detail(res, u.status, 'the package is not served now');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': u.file.length });
    if (u.stallAfterBytes === undefined) {
      res.end(u.file);
      return;
    }
    // A stalled download: the first bytes, then nothing until the client gives up.
    res.write(u.file.subarray(0, u.stallAfterBytes));
  },
};
