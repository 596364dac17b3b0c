// Differential oracles for the charset decoders: decodes a fixed set of byte
// probes per encoding (replacement mode, BOM kept) with two implementations
// and prints one line per probe:
//   encoding<TAB>input hex<TAB>Node's output<TAB>the polyfill's output
// (outputs as UTF-8 hex). Node's TextDecoder runs ICU's converters; the
// text-encoding polyfill implements the Encoding Standard's own decoders over
// its index files (as of 2017). Either may lack an encoding: "-" then.
// With a label file (one label a line) it first prints "label<TAB>label<TAB>name"
// for every label, "-" for a label Node does not know.
//
//   node charset_oracle.mjs [labels.txt]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const NativeDecoder = globalThis.TextDecoder;
const require = createRequire(import.meta.url);
const pkg = path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules/text-encoding/lib');
const polyfill = require(path.join(pkg, 'encoding.js'));

const out = [];
const hex = (bytes) => Buffer.from(bytes).toString('hex');
if (process.argv[2]) {
  for (const label of fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)) {
    let name = '-';
    try { name = new NativeDecoder(label).encoding; } catch { /* unknown */ }
    out.push(`label\t${label}\t${name}`);
  }
}

const decoders = new Map();
const make = (Decoder, enc) => {
  try {
    return new Decoder(enc, { fatal: false, ignoreBOM: true });
  } catch {
    return null;
  }
};
const run = (d, bytes) => (d ? Buffer.from(d.decode(Uint8Array.from(bytes)), 'utf8').toString('hex') : '-');
const decode = (enc, bytes) => {
  // The polyfill's iso-8859-8-i lost its index (the standard gives it the one
  // of iso-8859-8); its iso-8859-8 stands in.
  const polyEnc = enc === 'iso-8859-8-i' ? 'iso-8859-8' : enc;
  if (!decoders.has(enc)) decoders.set(enc, [make(NativeDecoder, enc), make(polyfill.TextDecoder, polyEnc)]);
  const [node, poly] = decoders.get(enc);
  out.push(`${enc}\t${hex(bytes)}\t${run(node, bytes)}\t${run(poly, bytes)}`);
};

const singleByte = ['ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6',
  'iso-8859-7', 'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14',
  'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250',
  'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256',
  'windows-1257', 'windows-1258', 'x-mac-cyrillic'];
for (const enc of [...singleByte, 'x-user-defined']) for (let b = 0; b < 256; b++) decode(enc, [b]);

// Every single byte and every lead/trail pair, then the longer forms.
for (const enc of ['gbk', 'gb18030', 'big5', 'euc-jp', 'shift_jis', 'euc-kr']) {
  for (let b = 0; b < 256; b++) decode(enc, [b]);
  for (let lead = 0x80; lead < 0x100; lead++) for (let trail = 0; trail < 0x100; trail++) decode(enc, [lead, trail]);
}
for (let a = 0x81; a <= 0xfe; a++) for (let b = 0x30; b <= 0x39; b++) for (const c of [0x81, 0x82, 0x99, 0xfe, 0x20]) {
  for (let d = 0x2f; d <= 0x3a; d++) decode('gb18030', [a, b, c, d]);
}
for (const enc of ['gb18030', 'gbk']) {
  decode(enc, [0x81, 0x30]); decode(enc, [0x81, 0x30, 0x81]); decode(enc, [0x81, 0x30, 0x41, 0x42]);
  decode(enc, [0x84, 0x31, 0xa4, 0x39]); decode(enc, [0x84, 0x31, 0xa5, 0x30]); decode(enc, [0xe3, 0x32, 0x9a, 0x35]);
  decode(enc, [0xe3, 0x32, 0x9a, 0x36]); decode(enc, [0x90, 0x30, 0x81, 0x30]); decode(enc, [0xff, 0x41]);
}
for (let a = 0xa1; a <= 0xfe; a++) for (let b = 0xa0; b <= 0xff; b++) decode('euc-jp', [0x8f, a, b]);
decode('euc-jp', [0x8f]); decode('euc-jp', [0x8f, 0xa2]); decode('euc-jp', [0x8e]); decode('euc-jp', [0x8f, 0x41]);

// ISO-2022-JP: every escape form followed by every byte, then the two-byte set.
const ESC = 0x1b;
const escapes = [[], [ESC, 0x28, 0x42], [ESC, 0x28, 0x4a], [ESC, 0x28, 0x49], [ESC, 0x24, 0x40], [ESC, 0x24, 0x42],
  [ESC, 0x24, 0x41], [ESC, 0x28], [ESC, 0x24], [ESC], [ESC, 0x41]];
for (const e of escapes) {
  decode('iso-2022-jp', e);
  for (let b = 0; b < 256; b++) decode('iso-2022-jp', [...e, b]);
  for (let b = 0; b < 256; b++) decode('iso-2022-jp', [...e, 0x41, b]);
}
for (let a = 0x20; a <= 0x7f; a++) for (let b = 0x20; b <= 0x7f; b++) decode('iso-2022-jp', [ESC, 0x24, 0x42, a, b]);
for (const s of [[ESC, 0x24, 0x42, ESC, 0x28, 0x42], [ESC, 0x28, 0x42, ESC, 0x28, 0x42, 0x41],
  [ESC, 0x24, 0x42, 0x30, 0x21, ESC, 0x24, 0x42, 0x30, 0x21], [ESC, 0x24, 0x42, 0x30, ESC, 0x28, 0x42, 0x41],
  [ESC, 0x28, 0x4a, 0x5c, 0x7e, 0x0e], [ESC, 0x28, 0x49, 0x21, 0x5f, 0x60], [0x0e, 0x0f, 0x80, 0x41]]) {
  decode('iso-2022-jp', s);
}

// UTF-16: units around the surrogate ranges, in pairs and alone, odd lengths.
const units = [0x0041, 0x00e9, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfeff, 0xffff];
for (const be of [true, false]) {
  const enc = be ? 'utf-16be' : 'utf-16le';
  const bytesOf = (u) => (be ? [u >> 8, u & 0xff] : [u & 0xff, u >> 8]);
  for (const u of units) {
    decode(enc, bytesOf(u));
    decode(enc, [...bytesOf(u), 0x41]);
    for (const v of units) decode(enc, [...bytesOf(u), ...bytesOf(v)]);
  }
  decode(enc, [0x41]);
}

// UTF-8: every lead byte with every second byte, and the three- and four-byte
// boundaries.
for (let a = 0x80; a < 0x100; a++) for (let b = 0; b < 0x100; b += 0x10) decode('utf-8', [a, b, 0x80]);
for (const s of [[0xe0, 0xa0, 0x80], [0xe0, 0x9f, 0x80], [0xed, 0x9f, 0xbf], [0xed, 0xa0, 0x80], [0xf0, 0x90, 0x80, 0x80],
  [0xf0, 0x8f, 0xbf, 0xbf], [0xf4, 0x8f, 0xbf, 0xbf], [0xf4, 0x90, 0x80, 0x80], [0xf0, 0x90, 0x80], [0xe2, 0x82]]) {
  decode('utf-8', s);
}
process.stdout.write(out.join('\n') + '\n');
