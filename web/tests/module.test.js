// The WebAssembly module under node: for a table of pictures and settings, the KM file and
// the PNG picture it makes are tilewright-cli's of the same run, byte for byte, also when
// a helper converts half the grid rows from their stretched pixels, as the page's second
// worker does. The
// pictures reach the module as a browser decodes them (red, green, blue, opacity); the
// JPEG's pixels come from libjpeg-turbo, as the desktop's do.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const t = require('./support.js');

const Palette = { adaptive: 0, highland: 1, urban: 2, desert: 3, grey: 4 };
const Generation = { nearest: 0, ordered: 1, diffusion: 2 };

const dir = t.tempDir('tw-module-');
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The pictures, each as a file for the CLI and as pixels for the module.
const pictures = {};
function addPicture(name, picture) {
  const file = path.join(dir, name);
  if (name.endsWith('.png')) {
    fs.writeFileSync(file, t.pngFile(picture));
    pictures[name] = { file, pixels: picture };
  } else {
    const ppm = path.join(dir, `${name}.ppm`);
    fs.writeFileSync(ppm, t.ppmFile(picture));
    execFileSync('cjpeg', ['-quality', '90', '-outfile', file, ppm]);
    pictures[name] = { file, pixels: t.decodeJpeg(file) };
  }
}
addPicture('photo.png', t.photoLike(700, 500, 1));
addPicture('large.png', t.photoLike(1500, 1100, 2));
addPicture('exact.png', t.photoLike(1024, 768, 3));
addPicture('photo.jpg', t.photoLike(900, 650, 4));
// Opacity from clear to whole across the picture, and a clear band.
addPicture(
  'clear.png',
  t.photoLike(600, 400, 5, (x, y) => (y >= 180 && y < 200 ? 0 : Math.min(255, Math.floor(x / 2)))),
);

const cases = [
  { name: 'adaptive palette, dithered, the initial size', picture: 'photo.png' },
  {
    name: 'Highland palette, nearest colour, enlarged',
    picture: 'photo.png',
    palette: 'highland',
    generation: 'nearest',
    size: [40, 30],
  },
  { name: 'grey palette, shrunk', picture: 'large.png', palette: 'grey', size: [31, 24] },
  {
    name: 'grey palette, shrunk, half the rows by a helper',
    picture: 'large.png',
    palette: 'grey',
    size: [31, 24],
    shared: true,
  },
  {
    name: 'Highland palette, nearest colour, enlarged, half the rows by a helper',
    picture: 'photo.png',
    palette: 'highland',
    generation: 'nearest',
    size: [40, 30],
    shared: true,
  },
  {
    name: 'adaptive palette, dithered, unscaled, half the rows by a helper',
    picture: 'exact.png',
    size: [32, 24],
    shared: true,
  },
  {
    name: 'Desert palette, dithered, unscaled',
    picture: 'exact.png',
    palette: 'desert',
    size: [32, 24],
  },
  {
    name: 'Urban palette, multiplayer with moved markers and an attribute',
    picture: 'photo.png',
    palette: 'urban',
    multiplayer: true,
    starts: [[1, 3, 4], [5, 10, 2], [8, 22, 16]],
    bunkers: [[2, 7, 7], [8, 0, 0]],
    attribute: 7,
  },
  { name: 'adaptive palette from a JPEG, multiplayer', picture: 'photo.jpg', multiplayer: true },
  {
    name: 'adaptive palette, nearest colour, a transparent picture on white',
    picture: 'clear.png',
    generation: 'nearest',
  },
  { name: 'Urban palette, error diffusion', picture: 'photo.png', palette: 'urban', generation: 'diffusion' },
  { name: 'grey palette, diffused', picture: 'photo.jpg', palette: 'grey', generation: 'diffusion', size: [35, 25] },
];

function cliArguments(c, km, png) {
  const args = [pictures[c.picture].file, '-o', km, '--preview', png, '--quiet', '--dither-device', 'cpu'];
  if (c.palette) args.push('--palette', c.palette);
  if (c.generation === 'nearest') args.push('--no-dither');
  if (c.generation === 'diffusion') args.push('--dither-method', 'diffusion');
  if (c.size) args.push('--size', `${c.size[0]}x${c.size[1]}`);
  if (c.multiplayer) args.push('--multiplayer');
  for (const [n, x, y] of c.starts || []) args.push('--start', `${n}=${x},${y}`);
  for (const [n, x, y] of c.bunkers || []) args.push('--bunker', `${n}=${x},${y}`);
  if (c.attribute !== undefined) args.push('--attribute', String(c.attribute));
  return args;
}

// The same map through the module, in the order tilewright-cli sets it up.
function moduleFiles(M, c) {
  const session = t.sessionWith(M, pictures[c.picture].pixels, c.picture);
  try {
    if (c.size) session.applyTypedSize(String(c.size[0]), String(c.size[1]));
    session.choosePalette(Palette[c.palette || 'adaptive']);
    session.setGeneration(Generation[c.generation || 'ordered']);
    session.setMission(c.multiplayer ? 1 : 0);
    if (c.attribute !== undefined) session.setAttribute(c.attribute);
    session.resetMarkers();
    for (const [n, x, y] of c.starts || []) session.placeMarker(0, n - 1, x, y);
    for (const [n, x, y] of c.bunkers || []) session.placeMarker(1, n - 1, x, y);
    if (c.shared) t.convertShared(M, session, 3);
    else t.convert(session);
    return { km: Buffer.from(session.kmFile()), png: Buffer.from(session.pngFile()) };
  } finally {
    session.delete();
  }
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return n;
}

test('the module makes tilewright-cli\'s files', async (s) => {
  const M = await t.loadModule();
  for (const c of cases) {
    await s.test(c.name, () => {
      const km = path.join(dir, 'cli.km');
      const png = path.join(dir, 'cli.png');
      execFileSync(t.cli, cliArguments(c, km, png));
      const expected = { km: fs.readFileSync(km), png: fs.readFileSync(png) };
      const made = moduleFiles(M, c);
      for (const kind of ['km', 'png']) {
        assert.strictEqual(made[kind].length, expected[kind].length, `${kind} size`);
        assert.ok(
          made[kind].equals(expected[kind]),
          `${kind} differs from byte ${firstDifference(made[kind], expected[kind])}`,
        );
      }
    });
  }
});

test('a map larger than a KM file holds is refused with a description', async () => {
  const M = await t.loadModule();
  const session = t.sessionWith(M, t.photoLike(64, 64, 9), 'small.png');
  try {
    session.applyTypedSize('254', '40');
    t.convert(session);
    assert.throws(() => session.kmFile(), /map of 254 x 40 grids is larger than the 251 x 251 grids/);
    // The picture is still there, and a smaller map exports.
    session.applyTypedSize('251', '40');
    t.convert(session);
    assert.ok(session.kmFile().length > 0);
  } finally {
    session.delete();
  }
});

test('a picture over the size limit is refused before any memory is taken', async () => {
  const M = await t.loadModule();
  const session = new M.Session();
  try {
    assert.throws(() => session.preparePicture(20000, 20000, 'huge.png'), /huge\.png.*1100 MB/);
    assert.strictEqual(session.state().pictureLoaded, false);
  } finally {
    session.delete();
  }
});

test('a new picture replaces the old one only when it is complete', async () => {
  const M = await t.loadModule();
  const session = t.sessionWith(M, t.photoLike(640, 480, 6), 'first.png');
  try {
    assert.strictEqual(session.state().width, 21);
    session.preparePicture(100, 100, 'second.png');
    session.discardPicture();
    const state = session.state();
    assert.strictEqual(state.pictureFile, 'first.png');
    assert.deepStrictEqual([state.width, state.height], [21, 16]);
    assert.throws(() => session.acceptPicture(), /No picture was prepared/);
  } finally {
    session.delete();
  }
});

test('error diffusion is never shared with a helper', async () => {
  const M = await t.loadModule();
  const session = t.sessionWith(M, t.photoLike(300, 200, 8), 'diffused.png');
  try {
    session.setGeneration(Generation.diffusion);
    session.startConversion(-1, -1);
    assert.strictEqual(session.shareable(), false);
    assert.throws(() => session.stretchedRows(1, 1), /cannot be shared/);
    session.setGeneration(Generation.ordered);
    session.startConversion(-1, -1);
    assert.strictEqual(session.shareable(), true);
    const job = session.sharedJob();
    const at = M.scratch(1) >>> 0;
    assert.throws(() => M.convertStretched(at, job.widthGrids, 1, job.palette, 3), /cannot be shared/);
  } finally {
    session.delete();
  }
});
