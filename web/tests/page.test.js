// The page in headless Chromium (Debian's, driven by puppeteer-core), loaded from file://
// as a user opens it: pictures in by the file input and by a drop, every control of the
// map used by mouse and keyboard, the result view against the exported pixels, the KM
// and PNG files against tilewright-cli's (also of a turned JPEG and a transparent PNG),
// a damaged picture, a large conversion that
// leaves the page responsive, the language switch, and no console error on the way.
// Screenshots at desktop width and in a narrow window land in build-web/screenshots.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');
const t = require('./support.js');

const pageUrl = `file://${path.join(t.webBuild, 'tilewright.html')}`;
const shots = path.join(t.webBuild, 'screenshots');
const dir = t.tempDir('tw-page-');
const downloads = path.join(dir, 'downloads');
fs.mkdirSync(downloads);
fs.mkdirSync(shots, { recursive: true });

// Pictures of the tests.
const lake = path.join(dir, 'lake.png');
fs.writeFileSync(lake, t.pngFile(t.photoLike(900, 700, 11)));
const river = path.join(dir, 'river.png');
fs.writeFileSync(river, t.pngFile(t.photoLike(500, 420, 12)));
const broken = path.join(dir, 'broken.png');
fs.writeFileSync(broken, Buffer.concat([t.pngFile(t.photoLike(64, 64, 1)).subarray(0, 60), Buffer.alloc(200, 7)]));
// A JPEG whose EXIF data says to turn it a quarter clockwise (orientation 6).
const turned = path.join(dir, 'turned.jpg');
{
  const ppm = path.join(dir, 'turned.ppm');
  fs.writeFileSync(ppm, t.ppmFile(t.photoLike(700, 420, 14)));
  execFileSync('cjpeg', ['-quality', '92', '-outfile', turned, ppm]);
  const jpeg = fs.readFileSync(turned);
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  fs.writeFileSync(turned, Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]));
}
// Opacity from clear to whole across the picture, and a clear band: shown on white.
const clear = path.join(dir, 'clear.png');
fs.writeFileSync(
  clear,
  t.pngFile(t.photoLike(600, 400, 15, (x, y) => (y >= 180 && y < 200 ? 0 : Math.min(255, Math.floor(x / 2))))),
);
const huge = path.join(dir, 'huge.png');
fs.writeFileSync(huge, t.pngFile(t.photoLike(8000, 8000, 13)));

let browser;
let page;
const problems = [];

test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.TW_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args: [
      '--no-sandbox',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
    ],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 950 });
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // Saving goes to a download: the browser's save picker needs a person.
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(window, 'showSaveFilePicker', { value: undefined });
  });
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(pageUrl);
  await page.waitForSelector('body.ready', { timeout: 120000 });
});

test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

const byName = (name) => page.$(`aria/${name}`);

async function click(name) {
  const element = await byName(name);
  assert.ok(element, `a control named "${name}"`);
  await element.click();
}

// The page's result is the map of `description` ("40 x 30 – Highland palette – ...").
async function waitForResult(description) {
  await page.waitForFunction(
    (d) => document.body.dataset.result === 'current' && document.getElementById('status').textContent === d,
    { timeout: 600000 },
    description,
  );
}

async function sizeBoxes() {
  return page.evaluate(() => [document.getElementById('txtWidth').value, document.getElementById('txtHeight').value]);
}

async function waitForSize(w, h) {
  await page.waitForFunction(
    (ww, hh) => document.getElementById('txtWidth').value === ww && document.getElementById('txtHeight').value === hh,
    { timeout: 60000 },
    String(w),
    String(h),
  );
}

async function openThroughInput(file) {
  const input = await page.$('#open');
  await input.uploadFile(file);
}

// Drops `file` on the page as a file manager does.
async function dropFile(file, name) {
  const bytes = fs.readFileSync(file).toString('base64');
  await page.evaluate(
    (b64, fileName) => {
      const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([raw], fileName, { type: 'image/png' }));
      const target = document.getElementById('result-view');
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    },
    bytes,
    name,
  );
}

// The centres of the 16 markers as the KM file takes them: start 1..8, bunker 1..8.
async function markerCentres() {
  return page.evaluate(() => {
    const grid = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--grid'));
    const even = (v) => {
      const r = Math.round(v);
      return Math.abs(v % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
    };
    return [...document.querySelectorAll('.marker')].map((m) => [
      even(parseFloat(m.style.left) / grid + 6),
      even(parseFloat(m.style.top) / grid + 6),
    ]);
  });
}

async function downloaded(name) {
  const file = path.join(downloads, name);
  const deadline = Date.now() + 600000; // a guard against a real hang only
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) throw new Error(`${name} was never saved`);
    await new Promise((r) => setTimeout(r, 100));
  }
  // Chromium writes the file under a temporary name and renames it when complete.
  return fs.readFileSync(file);
}

test('every control has the window\'s caption as its name', async () => {
  for (const name of [
    'Open picture…', 'Adaptive palette', 'Highland palette', 'Urban palette', 'Desert palette', 'Grey palette',
    'No dithering(fast)', 'Dither(fancy)', 'Smooth(diffusion)', 'Custom mission', 'Multiplayer map',
    'Apply the values left', 'Reset to initial size', 'Set to default settings', 'Export to KM', 'Save as PNG…',
    'Map width', 'Map height', 'Default attribute', 'Grid lines', 'Markers',
  ])
    assert.ok(await byName(name), `a control named "${name}"`);
  await page.screenshot({ path: path.join(shots, 'empty-desktop.png') });
});

test('a picture through the file input becomes the map, at its initial size', async () => {
  await openThroughInput(lake);
  await waitForResult('29 x 22 – Adaptive palette – Dither(fancy)');
  assert.deepStrictEqual(await sizeBoxes(), ['29', '22']);
  // The warning of a map below 48 x 48, and its button to the legal minimum.
  assert.ok(await page.$eval('#warning', (w) => !w.hidden));
});

test('a dropped picture replaces it; a damaged one shows a message and keeps it', async () => {
  await dropFile(river, 'river.png');
  await waitForResult('16 x 14 – Adaptive palette – Dither(fancy)');
  await openThroughInput(broken);
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 60000 });
  const message = await page.$eval('#message', (m) => m.textContent);
  assert.match(message, /Unable to open broken\.png/);
  assert.deepStrictEqual(await sizeBoxes(), ['16', '14']);
  await dropFile(lake, 'lake.png');
  await waitForResult('29 x 22 – Adaptive palette – Dither(fancy)');
  assert.ok(await page.$eval('#message', (m) => m.hidden), 'the message goes with the next picture');
});

test('grips and size boxes change the size by the core\'s rules', async () => {
  // The legal minimum first: 48 x 48, and no warning.
  await page.click('#cmdLegalSmallest');
  await waitForSize(48, 48);
  assert.ok(await page.$eval('#warning', (w) => w.hidden));
  // The width grip dragged 10 grids (2 pixels a grid at this width) to the right.
  const grip = await page.$('#grip-right');
  const box = await grip.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 10, box.y + box.height / 2);
  await page.mouse.move(box.x + box.width / 2 + 20, box.y + box.height / 2);
  await page.mouse.up();
  await waitForSize(58, 48);
  // Shift+Down on the height grip: two grids.
  await page.focus('#grip-down');
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  await waitForSize(58, 50);
  // Typed sizes: 300 is cut to 254, a height of "abc" reads 0 and becomes 24.
  await page.$eval('#txtWidth', (b) => (b.value = ''));
  await page.type('#txtWidth', '300');
  await page.$eval('#txtHeight', (b) => (b.value = ''));
  await page.type('#txtHeight', 'abc');
  await click('Apply the values left');
  await waitForSize(254, 24);
  // A map wider than a KM file holds: a message that names the file, and nothing saved.
  await click('Export to KM');
  await page.waitForFunction(() => document.getElementById('message-title').textContent === 'Exporting KM failed.', {
    timeout: 600000,
  });
  assert.match(
    await page.$eval('#message-text', (m) => m.textContent),
    /^lake\.km: The map of 254 x 24 grids is larger than the 251 x 251 grids a KM file holds\.$/,
  );
  assert.deepStrictEqual(fs.readdirSync(downloads), []);
  await click('Reset to initial size');
  await waitForSize(29, 22);
  await page.$eval('#txtWidth', (b) => (b.value = ''));
  await page.type('#txtWidth', '40');
  await page.$eval('#txtHeight', (b) => (b.value = ''));
  await page.type('#txtHeight', '30.4');
  await page.keyboard.press('Enter');
  await waitForSize(40, 30);
});

test('palette, generation, mission, a marker and the attribute; the files are the CLI\'s', async () => {
  await click('Highland palette');
  await click('No dithering(fast)');
  await click('Multiplayer map');
  // Start 1 dragged by the mouse, bunker 3 moved by the keyboard.
  const start = await page.waitForSelector('aria/Start 1', { timeout: 60000 });
  assert.ok(start, 'the marker "Start 1"');
  // Grabbed near its top-left corner: bunker 1 covers its middle on a map this small.
  const box = await start.boundingBox();
  const grab = { x: box.x + 3, y: box.y + 3 };
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x + 12, grab.y + 6);
  await page.mouse.move(grab.x + 24, grab.y + 10);
  await page.mouse.up();
  const bunker = await byName('Bunker 3');
  await bunker.focus();
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  await page.focus('#HSAttr');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowRight');
  await waitForResult('40 x 30 – Highland palette – No dithering(fast)');
  await page.waitForFunction(() => document.getElementById('attr-value').textContent === '3');
  // The markers' steps go to the worker one after another: wait for the last answer.
  const expected = [[17, 8], [28, 7]];
  await page
    .waitForFunction(
      (e) => {
        const grid = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--grid'));
        const centre = (m) => [parseFloat(m.style.left) / grid + 6, parseFloat(m.style.top) / grid + 6];
        const markers = document.querySelectorAll('.marker');
        return JSON.stringify([centre(markers[0]), centre(markers[10])]) === JSON.stringify(e);
      },
      { timeout: 60000 },
      expected,
    )
    .catch(() => {}); // the assertions below tell what differs
  const centres = await markerCentres();
  // Start 1 began at (5, 3.75); the pointer went 12 grids right and 5 down, and the
  // marker followed in whole grids, the first step putting it on whole grids.
  assert.deepStrictEqual(centres[0], expected[0]);
  // Bunker 3 began at (30, 7.5) and moved 2 left and 1 up; a drag step puts a marker on
  // whole grids, so its first step took it down to 8.
  assert.deepStrictEqual(centres[10], expected[1]);

  await click('Export to KM');
  const km = await downloaded('lake.km');
  await page.waitForFunction(() => document.getElementById('message-title').textContent === 'Export successful');
  await click('Save as PNG…');
  const png = await downloaded('lake-map.png');

  const args = [lake, '-o', path.join(dir, 'cli.km'), '--preview', path.join(dir, 'cli.png'), '--quiet'];
  args.push('--size', '40x30', '--palette', 'highland', '--no-dither', '--multiplayer', '--attribute', '3');
  centres.forEach(([x, y], i) => args.push(i < 8 ? '--start' : '--bunker', `${(i % 8) + 1}=${x},${y}`));
  execFileSync(t.cli, args);
  assert.ok(km.equals(fs.readFileSync(path.join(dir, 'cli.km'))), 'the KM file is tilewright-cli\'s');
  assert.ok(png.equals(fs.readFileSync(path.join(dir, 'cli.png'))), 'the PNG picture is tilewright-cli\'s');
  await page.screenshot({ path: path.join(shots, 'multiplayer-desktop.png') });
});

test('the result view shows the exported pixels', async () => {
  await click('100 %');
  await page.focus('#result-view');
  await page.keyboard.press('Home');
  const expected = t.readIndexedPng(fs.readFileSync(path.join(dir, 'cli.png')));
  // The view's pixels once the exact ones have come (the overview shows first).
  const matches = () =>
    page.evaluate(
      (colours, indexes, width) => {
        const canvas = document.getElementById('result-canvas');
        const ratio = canvas.width / canvas.clientWidth;
        const probe = document.createElement('canvas');
        probe.width = 200;
        probe.height = 150;
        const c = probe.getContext('2d');
        c.drawImage(canvas, 0, 0, 200 * ratio, 150 * ratio, 0, 0, 200, 150);
        const shown = c.getImageData(0, 0, 200, 150).data;
        let differing = 0;
        for (let y = 0; y < 150; ++y)
          for (let x = 0; x < 200; ++x) {
            const i = indexes[y * width + x];
            const k = (y * 200 + x) * 4;
            if (shown[k] !== colours[3 * i] || shown[k + 1] !== colours[3 * i + 1] || shown[k + 2] !== colours[3 * i + 2])
              ++differing;
          }
        return differing;
      },
      [...expected.colours],
      [...expected.indexes.subarray(0, expected.width * 150)],
      expected.width,
    );
  const deadline = Date.now() + 60000; // a guard against a real hang only
  let differing = await matches();
  while (differing !== 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    differing = await matches();
  }
  assert.strictEqual(differing, 0);
});

test('EXIF orientation and transparency as the desktop reads them; the defaults restored', async () => {
  await click('Set to default settings');
  for (const [file, description] of [
    [turned, '14 x 22 – Adaptive palette – Dither(fancy)'],
    [clear, '19 x 13 – Adaptive palette – Dither(fancy)'],
  ]) {
    await openThroughInput(file);
    await waitForResult(description);
    const name = path.basename(file).replace(/\.[a-z]+$/, '.km');
    await click('Export to KM');
    const km = await downloaded(name);
    const cli = path.join(dir, `cli-${name}`);
    execFileSync(t.cli, [file, '-o', cli, '--quiet', '--dither-device', 'cpu', '--attribute', '3']);
    assert.ok(km.equals(fs.readFileSync(cli)), `${name} is tilewright-cli's`);
  }
});

test('the page stays responsive during a large conversion', async () => {
  await click('Smooth(diffusion)');
  await openThroughInput(huge);
  // While the map of 251 x 251 grids is being converted, the page answers.
  await page.waitForFunction(
    () => document.getElementById('txtWidth').value === '251' && document.body.dataset.result === 'out-of-date' &&
      !document.getElementById('progress').hidden && document.getElementById('progress').value > 0,
    { timeout: 600000 },
  );
  await click('Grid lines');
  await page.$eval('#txtWidth', (b) => (b.value = ''));
  await page.type('#txtWidth', '77');
  const during = await page.evaluate(() => ({
    checked: document.getElementById('chkGridLines').checked,
    typed: document.getElementById('txtWidth').value,
    converting: document.body.dataset.result === 'out-of-date',
    done: document.getElementById('progress').value,
    total: document.getElementById('progress').max,
  }));
  assert.ok(during.checked && during.typed === '77', `the page took the input: ${JSON.stringify(during)}`);
  assert.ok(during.converting && during.done < during.total, `while the conversion went on: ${JSON.stringify(during)}`);
  await waitForResult('251 x 251 – Adaptive palette – Smooth(diffusion)');
  await page.screenshot({ path: path.join(shots, 'large-desktop.png') });
});

test('the language switch shows the window\'s Chinese texts, and is the only thing kept', async () => {
  await click('中文');
  const tipOf = (id) => page.$eval(`#${id}`, (input) => input.parentElement.title);
  assert.strictEqual(await tipOf('OpGrayPalette'), '使用灰度调色板来让你的地图变成全黑白');
  assert.ok(await byName('Adaptive palette'), 'captions stay English');
  await page.reload();
  await page.waitForSelector('body.ready', { timeout: 120000 });
  assert.strictEqual(await tipOf('OpGrayPalette'), '使用灰度调色板来让你的地图变成全黑白');
  assert.deepStrictEqual(await sizeBoxes(), ['254', '254'], 'no map is kept');
  await page.setViewport({ width: 390, height: 900 });
  // The narrow layout: nothing wider than the window once the page has laid itself out.
  await page.waitForFunction(() => document.documentElement.scrollWidth <= window.innerWidth, { timeout: 60000 });
  await page.screenshot({ path: path.join(shots, 'narrow-chinese.png'), fullPage: true });
  await click('English');
  assert.strictEqual(await tipOf('OpGrayPalette'), 'Use the grey palette to make the map entirely black and white.');
  await page.setViewport({ width: 1400, height: 950 });
});

test('no console error or warning on the way', () => {
  assert.deepStrictEqual(problems, []);
});
