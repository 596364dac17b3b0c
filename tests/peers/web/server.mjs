// Pages for the web panel's window tests, served on two loopback ports.
//   node server.mjs LOG
// Prints {"ports":[P1,P2]} once both listen; appends one JSON line per
// request ({port, path}) to LOG. Paths on either port:
//   /            a page titled "面板页"
//   /redirect    302 to http://0.0.0.0:P2/ (this computer, though not by name)
//   /redirect-own  302 to the service's own site
//   /blank       a link with target=_blank to /from-blank, clicked on load
//   /popup       window.open('/from-script') on load
//   /fetch-app   tries the program's own scheme, then reports /report?r=...
import { appendFileSync } from "node:fs";
import { createServer } from "node:http";

const log = process.argv[2];
const ports = [];

function page(title, script = "") {
  return `<!doctype html><meta charset="utf-8"><title>${title}</title><h1>${title}</h1>` +
    `<a id="a" target="_blank" href="/from-blank">新窗口</a><script>${script}</script>`;
}

function handle(port, req, res) {
  const url = new URL(req.url, "http://127.0.0.1");
  appendFileSync(log, JSON.stringify({ port, path: url.pathname + url.search }) + "\n");
  const html = (body) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(body);
  };
  switch (url.pathname) {
    case "/redirect":
      res.writeHead(302, { location: `http://0.0.0.0:${ports[1]}/` });
      return res.end();
    case "/redirect-own":
      res.writeHead(302, { location: "https://www.tovix.cn.local/signed-in" });
      return res.end();
    case "/blank":
      return html(page("点链接", "window.onload = () => document.getElementById('a').click();"));
    case "/popup":
      return html(page("弹窗", "window.onload = () => window.open('/from-script');"));
    case "/fetch-app":
      return html(page("取本机", `fetch('tovix://localhost/api/auth/me').then(
          (r) => r.status, () => 'failed').then((r) => fetch('/report?r=' + r));`));
    default:
      return html(page(url.pathname === "/" ? "面板页" : url.pathname.slice(1)));
  }
}

for (let i = 0; i < 2; i++) {
  const server = createServer((req, res) => handle(server.address().port, req, res));
  server.listen(0, "127.0.0.1", () => {
    ports[i] = server.address().port;
    if (ports.filter(Boolean).length === 2) console.log(JSON.stringify({ ports }));
  });
}
