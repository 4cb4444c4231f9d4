// What the web tests share: where the builds are, pictures made for the tests, and the
// module driven as the page's worker drives it.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const webBuild = process.env.TW_WEB_BUILD || path.join(root, 'build-web');
const hostBin = process.env.TW_HOST_BIN || path.join(root, 'build', 'bin');
const cli = path.join(hostBin, 'tilewright-cli');

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A photo-like picture: smooth ramps, a few edges and fine texture, `alpha(x, y)` opaque
// unless given. Pixels are red, green, blue, opacity.
function photoLike(width, height, seed, alpha) {
  const rgba = new Uint8Array(width * height * 4);
  let state = seed >>> 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      const noise = (state >>> 28) - 8;
      const i = (y * width + x) * 4;
      const edge = (x * 3 + y * 2) % 211 < 90 ? 40 : 0;
      rgba[i] = clamp(Math.round((255 * x) / width) + noise + edge);
      rgba[i + 1] = clamp(Math.round((255 * y) / height) + noise);
      rgba[i + 2] = clamp(128 + Math.round(100 * Math.sin((x + seed) / 37) * Math.cos(y / 23)) - edge);
      rgba[i + 3] = alpha ? alpha(x, y) : 255;
    }
  }
  return { width, height, rgba };
}

function clamp(v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// An 8-bit PNG file of the picture: RGB when every pixel is opaque, RGBA otherwise.
function pngFile(picture) {
  const { width, height, rgba } = picture;
  let opaque = true;
  for (let i = 3; i < rgba.length; i += 4) opaque = opaque && rgba[i] === 255;
  const channels = opaque ? 3 : 4;
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = y * (width * channels + 1);
    for (let x = 0; x < width; ++x)
      for (let c = 0; c < channels; ++c) raw[row + 1 + x * channels + c] = rgba[(y * width + x) * 4 + c];
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = opaque ? 2 : 6;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function ppmFile(picture) {
  const { width, height, rgba } = picture;
  const body = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    body[3 * i] = rgba[4 * i];
    body[3 * i + 1] = rgba[4 * i + 1];
    body[3 * i + 2] = rgba[4 * i + 2];
  }
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), body]);
}

// The pixels libjpeg-turbo decodes from a JPEG file (djpeg, with the decoder's defaults).
function decodeJpeg(file) {
  const ppm = execFileSync('djpeg', ['-pnm', file], { maxBuffer: 1 << 30 });
  const text = ppm.subarray(0, 64).toString('latin1');
  const m = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(text);
  if (!m) throw new Error(`djpeg gave no colour picture for ${file}`);
  const width = Number(m[1]);
  const height = Number(m[2]);
  const body = ppm.subarray(m[0].length);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgba[4 * i] = body[3 * i];
    rgba[4 * i + 1] = body[3 * i + 1];
    rgba[4 * i + 2] = body[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return { width, height, rgba };
}

// An 8-bit indexed PNG as tilewright-cli --preview writes it (rows unfiltered):
// its size, colour table (red, green, blue) and indexes.
function readIndexedPng(file) {
  let at = 8;
  let width = 0;
  let height = 0;
  let colours = null;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
    } else if (type === 'PLTE') colours = body;
    else if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(data));
  const indexes = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    if (rows[y * (width + 1)] !== 0) throw new Error('a filtered row');
    indexes.set(rows.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)), y * width);
  }
  return { width, height, colours, indexes };
}

let modulePromise = null;

// The module as the worker makes it, with pako for the PNG writer's deflate.
function loadModule() {
  if (!modulePromise) {
    const create = require(path.join(webBuild, 'tilewright-core.js'));
    const pako = require(path.join(root, 'web', 'node_modules', 'pako'));
    const { makeDeflate } = require(path.join(root, 'web', 'page', 'deflate.js'));
    modulePromise = create({ twDeflate: makeDeflate(pako) });
  }
  return modulePromise;
}

// A session holding `picture` (RGBA as a browser decodes it), as the worker loads one.
function sessionWith(M, picture, name) {
  const session = new M.Session();
  const at = session.preparePicture(picture.width, picture.height, name);
  M.HEAPU8.set(picture.rgba, at);
  session.acceptPicture();
  return session;
}

// The whole conversion of the session's map as the model has it now.
function convert(session) {
  session.startConversion(-1, -1);
  while (session.convertRow()) {
    // one grid row a call
  }
  session.completeConversion();
}

// The conversion shared as the page shares it with a helper worker: this session
// converts the top grid rows, the others go, `chunk` rows at a time, through the stretched
// pixels and the module's helper function (here in the same module), and come back.
function convertShared(M, session, chunk) {
  session.startConversion(-1, -1);
  const job = session.sharedJob();
  session.cancelConversion();
  const split = Math.ceil(job.heightGrids / 2);
  session.startConversion(0, split);
  for (let first = split; first < job.heightGrids; first += chunk) {
    const count = Math.min(chunk, job.heightGrids - first);
    const pixels = session.stretchedRows(first, count);
    let at = M.scratch(pixels.length) >>> 0;
    M.HEAPU8.set(pixels, at);
    const tiles = M.convertStretched(at, job.widthGrids, count, job.palette, job.conversion);
    at = M.scratch(tiles.length) >>> 0;
    M.HEAPU8.set(tiles, at);
    session.putRows(first, count);
  }
  while (session.convertRow()) {
    // one grid row a call
  }
  session.completeConversion();
}

module.exports = {
  convertShared,
  root,
  webBuild,
  hostBin,
  cli,
  tempDir,
  photoLike,
  pngFile,
  ppmFile,
  decodeJpeg,
  readIndexedPng,
  loadModule,
  sessionWith,
  convert,
};
