// Control of the open event streams, for tests of stream clients: raw bytes
// written in pieces (each piece its own TCP write, a short pause between
// them), a stream ended or dropped in the middle of an event, and how many
// streams of a path are open.
import { detail, jsonBody, sendJson } from './http.js';

const DEFAULT_GAP_MS = 30;

function openStreams(events, path) {
  return events.select(path);
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The write request checked, or a text saying what is wrong with it.
function readWrite(r) {
  if (!r || typeof r !== 'object' || typeof r.path !== 'string') return 'give the stream path';
  let bytes;
  if (typeof r.base64 === 'string') bytes = Buffer.from(r.base64, 'base64');
  else if (typeof r.text === 'string') bytes = Buffer.from(r.text, 'utf8');
  else return 'give the bytes as text or base64';
  const cuts = r.cuts ?? [];
  if (
    !Array.isArray(cuts) ||
    cuts.some((c, i) => !Number.isInteger(c) || c <= (i ? cuts[i - 1] : 0) || c >= bytes.length)
  )
    return 'cuts must be rising byte offsets inside the bytes';
  const gapMs = r.gapMs ?? DEFAULT_GAP_MS;
  if (!Number.isFinite(gapMs) || gapMs < 0) return 'gapMs must be a number of milliseconds';
  if (r.then !== undefined && r.then !== 'end' && r.then !== 'drop') return 'then is "end" or "drop"';
  const pieces = [];
  let at = 0;
  for (const c of [...cuts, bytes.length]) {
    pieces.push(bytes.subarray(at, c));
    at = c;
  }
  return { path: r.path, pieces, gapMs, then: r.then };
}

async function write(res, w, events) {
  const streams = openStreams(events, w.path);
  for (const s of streams) s.socket?.setNoDelay(true);
  for (const [i, piece] of w.pieces.entries()) {
    if (i > 0) await pause(w.gapMs);
    // Each piece reaches the socket before the next (or the drop) follows.
    await Promise.all(
      streams.filter((s) => !s.destroyed).map((s) => new Promise((resolve) => s.write(piece, resolve))),
    );
  }
  for (const s of streams) {
    if (w.then === 'end') s.end();
    else if (w.then === 'drop') s.destroy();
  }
  sendJson(res, 200, { delivered: streams.length });
}

export const streamRoutes = {
  'GET /__dev/streams': ({ res, url, events }) => {
    const path = url.searchParams.get('path');
    if (path !== null) {
      sendJson(res, 200, { path, open: openStreams(events, path).length });
      return;
    }
    sendJson(
      res,
      200,
      [...events.open.entries()].map(([p, set]) => ({ path: p, open: set.size })),
    );
  },

  'POST /__dev/streams/write': ({ res, body, events }) => {
    const w = readWrite(jsonBody(body));
    if (typeof w === 'string') {
      detail(res, 400, w);
      return;
    }
    write(res, w, events).catch((err) => {
      if (!res.headersSent) detail(res, 500, `devcloud: ${err.message}`);
    });
  },

  'POST /__dev/streams/drop': ({ res, body, events }) => {
    const r = jsonBody(body);
    if (!r || typeof r.path !== 'string') {
      detail(res, 400, 'give the stream path');
      return;
    }
    const streams = openStreams(events, r.path);
    for (const s of streams) s.destroy();
    sendJson(res, 200, { dropped: streams.length });
  },
};
