#!/usr/bin/env node
// node devcloud [--port N] [--signed-in] [--ui DIR] [--github-domain HOST]
// Prints "devcloud listening on http://127.0.0.1:PORT" as its first line.
import { existsSync } from 'node:fs';

import { Devcloud } from './src/server.js';

function usage(message) {
  if (message) process.stderr.write(`devcloud: ${message}\n`);
  process.stderr.write('usage: node devcloud [--port N] [--signed-in] [--ui DIR] [--github-domain HOST]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { port: 0, signedIn: false, uiDir: null, githubDomain: 'github.com' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    let value;
    if (arg === '--signed-in') opts.signedIn = true;
    else if (arg === '--port' || arg.startsWith('--port=')) {
      value = arg === '--port' ? argv[++i] : arg.slice('--port='.length);
      if (value === undefined || !/^\d+$/.test(value) || Number(value) > 65535) usage(`bad port: ${value ?? '(none)'}`);
      opts.port = Number(value);
    } else if (arg === '--ui' || arg.startsWith('--ui=')) {
      value = arg === '--ui' ? argv[++i] : arg.slice('--ui='.length);
      if (!value) usage('--ui needs a folder');
      if (!existsSync(value)) usage(`no such folder: ${value}`);
      opts.uiDir = value;
    } else if (arg === '--github-domain' || arg.startsWith('--github-domain=')) {
      value = arg === '--github-domain' ? argv[++i] : arg.slice('--github-domain='.length);
      if (!value || !/^[a-z0-9.-]+$/i.test(value)) usage(`bad GitHub domain: ${value ?? '(none)'}`);
      opts.githubDomain = value;
    } else if (arg === '--help' || arg === '-h') usage();
    else usage(`unknown argument: ${arg}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
const cloud = new Devcloud({ signedIn: opts.signedIn, uiDir: opts.uiDir, githubDomain: opts.githubDomain });
try {
  const url = await cloud.listen(opts.port);
  process.stdout.write(`devcloud listening on ${url}\n`);
} catch (err) {
  process.stderr.write(`devcloud: cannot listen: ${err.message}\n`);
  process.exit(1);
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    cloud.close().then(() => process.exit(0));
  });
}
