// The page in headless Chromium beside tilewright-cli, in one run:
//   - the 8032 x 8032 JPEG with the defaults (adaptive palette, dithering): from the picture
//     chosen to the KM file saved, and tilewright-cli's whole process on the same file;
//   - a 4096 x 4096 picture: the result view's update after a palette change;
//   - the tab's memory at its peak with the largest map (the renderer process, where the
//     page and its workers live, and the GPU process that reads the pictures' pixels);
//   - the longest task on the page's main thread during the conversions.
//
//   node web/bench/page_bench.js [BUILD_WEB] [HOST_BIN]
//
// The 8032 x 8032 JPEG is bench/decode's (decode_bench writes it into
// /tmp/tilewright-decode-bench); the 4096 x 4096 one is made from it here.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const webBuild = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const hostBin = path.resolve(process.argv[3] || path.join(root, 'build', 'bin'));
process.env.TW_WEB_BUILD = webBuild;
process.env.TW_HOST_BIN = hostBin;
const puppeteer = require(path.join(root, 'web', 'node_modules', 'puppeteer-core'));

const big = '/tmp/tilewright-decode-bench/photo-8032.jpg';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-page-bench-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

function seconds(ms) {
  return (ms / 1000).toFixed(2);
}

// Resident memory of the browser's processes, sampled until stop(): the peak of each
// process, by kind (--type=renderer, gpu-process, ...; the browser itself has none).
function memoryWatch(browserPid) {
  const peak = new Map(); // pid -> { kind, kb }
  const sample = () => {
    const out = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,rss=,args='], { encoding: 'utf8' }).stdout;
    const rows = out
      .split('\n')
      .map((line) => /^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$/.exec(line))
      .filter(Boolean)
      .map((m) => ({ pid: +m[1], ppid: +m[2], rss: +m[3], args: m[4] }));
    const ours = new Set([browserPid]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const r of rows)
        if (!ours.has(r.pid) && ours.has(r.ppid)) {
          ours.add(r.pid);
          grew = true;
        }
    }
    for (const r of rows) {
      if (!ours.has(r.pid)) continue;
      const kind = (/--type=([a-z-]+)/.exec(r.args) || [null, 'browser'])[1];
      const before = peak.get(r.pid);
      if (!before || before.kb < r.rss) peak.set(r.pid, { kind, kb: r.rss });
    }
  };
  const timer = setInterval(sample, 100);
  return {
    stop: () => {
      clearInterval(timer);
      sample();
      return [...peak.values()].sort((a, b) => b.kb - a.kb);
    },
  };
}

async function waitForDownload(name) {
  const file = path.join(downloads, name);
  while (!fs.existsSync(file)) await new Promise((r) => setTimeout(r, 20));
  return file;
}

async function main() {
  if (!fs.existsSync(big)) execFileSync(path.join(hostBin, 'decode_bench'), ['--runs', '1'], { stdio: 'ignore' });
  // The same photo at 4096 x 4096 (netpbm's pamscale, libjpeg-turbo's cjpeg).
  const medium = path.join(work, 'photo-4096.jpg');
  execFileSync('sh', ['-c', `djpeg '${big}' | pamscale -width 4096 -height 4096 | cjpeg -quality 90 > '${medium}'`]);

  // tilewright-cli's whole process, best of three.
  let cli = Infinity;
  for (let i = 0; i < 3; ++i) {
    const start = process.hrtime.bigint();
    execFileSync(path.join(hostBin, 'tilewright-cli'), [big, '-o', path.join(work, 'cli.km'), '--quiet']);
    cli = Math.min(cli, Number(process.hrtime.bigint() - start) / 1e6);
  }

  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    protocolTimeout: 600000,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic'],
  });
  try {
    // The browser's first tab: no other page has a renderer of its own.
    const [page] = await browser.pages();
    await page.setViewport({ width: 1400, height: 950 });
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'showSaveFilePicker', { value: undefined });
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
      }).observe({ type: 'longtask', buffered: true });
    });
    const cdp = await browser.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(`file://${path.join(webBuild, 'tilewright.html')}`);
    await page.waitForSelector('body.ready', { timeout: 120000 });
    const watch = memoryWatch(browser.process().pid);

    // The largest map: picture chosen -> KM saved, asked for as soon as the picture is in.
    await page.evaluate(() => (window.longTasks = []));
    const input = await page.$('#open');
    const start = Date.now();
    await input.uploadFile(big);
    // The window's initial size of 8032 pixels is 252 grids, one more than a KM file
    // holds (tilewright-cli cuts its default to 251): the size boxes make it 251.
    await page.waitForFunction(() => document.getElementById('txtWidth').value === '252', { timeout: 600000, polling: 20 });
    const opened = Date.now();
    await page.$eval('#txtWidth', (b) => (b.value = '251'));
    await page.$eval('#txtHeight', (b) => (b.value = '251'));
    await (await page.$('aria/Apply the values left')).click();
    await page.waitForFunction(() => document.getElementById('txtWidth').value === '251', { timeout: 600000, polling: 20 });
    await (await page.$('aria/Export to KM')).click();
    const km = await waitForDownload('photo-8032.km');
    const saved = Date.now();
    const same = fs.readFileSync(km).equals(fs.readFileSync(path.join(work, 'cli.km')));
    const longest8032 = Math.max(0, ...(await page.evaluate(() => window.longTasks)));
    await page.waitForFunction(() => document.body.dataset.result === 'current', { timeout: 600000 });
    const peak = watch.stop();

    // A 4096 x 4096 picture: the result after a palette change.
    await page.evaluate(() => (window.longTasks = []));
    await input.uploadFile(medium);
    await page.waitForFunction(
      () => document.body.dataset.result === 'current' && document.getElementById('status').textContent.startsWith('129 x 129'),
      { timeout: 600000 },
    );
    const before = Date.now();
    await (await page.$('aria/Highland palette')).click();
    await page.waitForFunction(
      () => document.body.dataset.result === 'current' && document.getElementById('status').textContent.includes('Highland'),
      { timeout: 600000, polling: 10 },
    );
    const update = Date.now() - before;
    const longest4096 = Math.max(0, ...(await page.evaluate(() => window.longTasks)));

    const ratio = (saved - start) / cli;
    console.log('Tilewright in headless Chromium beside tilewright-cli (one run)');
    console.log(`8032 x 8032 JPEG, defaults (adaptive palette, dithered), 251 x 251 grids:`);
    console.log(`  tilewright-cli, whole process (best of 3)        ${seconds(cli)} s`);
    console.log(`  page: picture chosen -> KM saved                 ${seconds(saved - start)} s  (${ratio.toFixed(2)}x; goal <= 2.5x)`);
    console.log(`    of which decoding, reading and the palette     ${seconds(opened - start)} s`);
    console.log(`  the page's KM file equals tilewright-cli's       ${same ? 'yes' : 'NO'}`);
    console.log(`4096 x 4096 JPEG: result updated after a palette change  ${seconds(update)} s (goal <= 2 s)`);
    // The tab is the largest renderer: the page and its workers live in it (Chromium may
    // keep a spare renderer for the next tab beside it).
    const tab = peak.find((p) => p.kind === 'renderer');
    console.log(`Peak resident memory with the largest map: the tab's renderer ${(tab.kb / 1024).toFixed(0)} MiB ` +
      '(goal <= 1 GiB); each process of the browser at its peak:');
    for (const p of peak) console.log(`  ${p.kind.padEnd(12)} ${(p.kb / 1024).toFixed(0)} MiB`);
    console.log(`Longest task on the page's main thread: ${longest8032.toFixed(0)} ms (largest map), ` +
      `${longest4096.toFixed(0)} ms (4096 x 4096) (goal <= 100 ms; tasks under 50 ms are not reported)`);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
