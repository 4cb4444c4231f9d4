// The page's worker: owns the core (the WebAssembly module and its Session), decodes
// pictures, converts the map a grid row at a time between messages, and answers the
// page with the model's state, the result and the files. Nothing here decides a rule or
// a pixel: every answer comes from the core.
/* global createTilewrightCore, makeTilewrightDeflate, pako */
'use strict';

// Changes of the model (MapModel::Change) that change the map's pixels.
const Change = { Picture: 0, Size: 1, Palette: 2, Generation: 3, Mission: 4, Markers: 5, Attribute: 6 };
const PIXEL_CHANGES = (1 << Change.Picture) | (1 << Change.Size) | (1 << Change.Palette) | (1 << Change.Generation);
// A new conversion starts after this much quiet, so that a drag does not start one per step.
const QUIET_MS = 150;
// Rows are converted in slices of about this long, messages answered in between.
const SLICE_MS = 12;
// The overview's longest side, in pixels: about a screen.
const OVERVIEW_SIDE = 1024;

let M = null;
let session = null;
let quietTimer = null;
let lastProgress = 0;
let exportWaiters = [];
let conversionFailed = null;
let opening = Promise.resolve();
const slices = new MessageChannel();

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

function describe(error) {
  if (error && error.message) return error.message;
  return String(error);
}

function state() {
  return session.state();
}

// The model's state, and what follows from its changes since the last call.
function afterChange() {
  const changes = session.takeChanges();
  const message = { type: 'state', state: state() };
  if (changes & PIXEL_CHANGES) {
    cancelConversion();
    conversionFailed = null;
    message.outOfDate = state().pictureLoaded;
    scheduleConversion(QUIET_MS);
  } else if (changes) {
    message.result = session.resultInfo();
  }
  post(message);
}

function scheduleConversion(delay) {
  clearTimeout(quietTimer);
  quietTimer = setTimeout(startConversion, delay);
}

// The helper worker (a second core), when the page gave one: it converts the lower grid
// rows of a map from their stretched pixels, a few rows at a time.
let helper = null;
const HELPER_ROWS = 4; // grid rows a batch
const HELPER_BATCHES = 2; // batches on their way at once
let conversionId = 0;
let shared = null; // { id, job, next, end, inFlight, done }

function startConversion() {
  quietTimer = null;
  if (!state().pictureLoaded || session.converting()) return;
  if (session.resultInfo().upToDate) {
    settleExports();
    return;
  }
  conversionId += 1;
  shared = null;
  try {
    session.startConversion(-1, -1);
    const rows = session.rows();
    if (helper && session.shareable() && rows >= 2) {
      // The top half here, the rest by the helper.
      const job = session.sharedJob();
      const split = Math.ceil(rows / 2);
      session.startConversion(0, split);
      shared = { id: conversionId, job, next: split, end: rows, needed: rows - split, inFlight: 0, done: 0 };
    }
  } catch (error) {
    cancelConversion();
    failConversion(error);
    return;
  }
  feedHelper();
  post({ type: 'progress', done: 0, total: totalRows() });
  slices.port2.postMessage(0);
}

// Drops the conversion in progress, here and at the helper: answers for it are ignored.
function cancelConversion() {
  session.cancelConversion();
  shared = null;
  conversionId += 1;
}

function totalRows() {
  return shared ? shared.end : session.rows();
}

function rowsDone() {
  return session.rowsDone() + (shared ? shared.done : 0);
}

function feedHelper() {
  if (!shared) return;
  while (shared.inFlight < HELPER_BATCHES && shared.next < shared.end) {
    const count = Math.min(HELPER_ROWS, shared.end - shared.next);
    const pixels = session.stretchedRows(shared.next, count);
    helper.postMessage({ type: 'rows', id: shared.id, job: shared.job, first: shared.next, count, pixels }, [pixels.buffer]);
    shared.next += count;
    shared.inFlight += 1;
  }
}

function takeHelperRows(m) {
  if (!shared || m.id !== shared.id) return;
  shared.inFlight -= 1;
  if (m.message) {
    cancelConversion();
    failConversion(m.message);
    return;
  }
  try {
    const at = M.scratch(m.tiles.length) >>> 0;
    M.HEAPU8.set(m.tiles, at);
    session.putRows(m.first, m.count);
    shared.done += m.count;
    feedHelper();
  } catch (error) {
    cancelConversion();
    failConversion(error);
    return;
  }
  finishWhenComplete();
}

// One slice of the conversion; the next is queued behind the messages that came meanwhile.
slices.port1.onmessage = () => {
  if (!session.converting()) return;
  const start = performance.now();
  let more = true;
  try {
    while (more && performance.now() - start < SLICE_MS) {
      more = session.convertRow();
      feedHelper();
    }
  } catch (error) {
    cancelConversion();
    failConversion(error);
    return;
  }
  reportProgress(!more);
  if (more) {
    slices.port2.postMessage(0);
    return;
  }
  finishWhenComplete();
};

function reportProgress(force) {
  const now = performance.now();
  if (now - lastProgress > 50 || force) {
    lastProgress = now;
    post({ type: 'progress', done: rowsDone(), total: totalRows() });
  }
}

// The result, once every row is in: this worker's and the helper's.
function finishWhenComplete() {
  if (!session.converting() || session.rowsDone() < session.rows()) return;
  if (shared && shared.done < shared.needed) {
    reportProgress(false);
    return;
  }
  const total = totalRows();
  try {
    session.completeConversion();
  } catch (error) {
    cancelConversion();
    failConversion(error);
    return;
  }
  shared = null;
  post({ type: 'progress', done: total, total });
  // A file asked for first: the overview can wait.
  settleExports();
  postResult();
}

function failConversion(error) {
  conversionFailed = describe(error);
  post({ type: 'conversionFailed', message: conversionFailed });
  for (const waiter of exportWaiters) waiter.fail(conversionFailed);
  exportWaiters = [];
}

// The new result: its description and an overview of the whole map.
function postResult() {
  const info = session.resultInfo();
  const width = info.widthGrids * 32;
  const height = info.heightGrids * 32;
  const zoom = Math.min(1, OVERVIEW_SIDE / Math.max(width, height));
  const w = Math.max(1, zoom < 1 ? Math.floor(width * zoom) : width);
  const h = Math.max(1, zoom < 1 ? Math.floor(height * zoom) : height);
  const rgba = session.renderView(zoom, 0, 0, w, h);
  post({ type: 'result', info, overview: { zoom, width: w, height: h, rgba } }, [rgba.buffer]);
}

function settleExports() {
  const waiting = exportWaiters;
  exportWaiters = [];
  for (const waiter of waiting) waiter.run();
}

// A file of the map as it is now, once the result shows it.
function exportFile(kind, serial) {
  const run = () => {
    try {
      const view = kind === 'km' ? session.kmFile() : session.pngFile();
      const blob = new Blob([view], { type: kind === 'km' ? 'application/octet-stream' : 'image/png' });
      session.releaseFile();
      post({ type: 'file', serial, kind, blob });
    } catch (error) {
      post({ type: 'fileFailed', serial, kind, message: describe(error) });
    }
  };
  const fail = (message) => post({ type: 'fileFailed', serial, kind, message });
  if (!state().pictureLoaded || session.resultInfo().upToDate) {
    run();
    return;
  }
  if (conversionFailed) {
    fail(conversionFailed);
    return;
  }
  exportWaiters.push({ run, fail });
  // No need to wait for quiet: the user asked for the file now.
  if (!session.converting()) scheduleConversion(0);
}

// Pictures.

let gl = null;

// A WebGL 2 context that hands over a picture's bytes exactly as decoded: no
// premultiplication, no colour conversion (a 2D canvas premultiplies).
function glContext() {
  if (gl === null) {
    const canvas = new OffscreenCanvas(1, 1);
    gl = canvas.getContext('webgl2', { premultipliedAlpha: false, antialias: false }) || false;
  }
  return gl;
}

// Whether a picture file can hold transparent pixels: a JPEG never, a PNG only with an
// alpha channel or a transparent colour (tRNS); other formats may.
async function mayBeTransparent(file) {
  const head = new Uint8Array(await file.slice(0, 64 * 1024).arrayBuffer());
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return false;
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!png.every((b, i) => head[i] === b)) return true;
  const colourType = head[25];
  if (colourType === 4 || colourType === 6) return true;
  // The chunks before the first IDAT: a tRNS chunk must come before it.
  const view = new DataView(head.buffer);
  for (let at = 8; at + 8 <= head.length; ) {
    const type = String.fromCharCode(head[at + 4], head[at + 5], head[at + 6], head[at + 7]);
    if (type === 'tRNS') return true;
    if (type === 'IDAT') return false;
    at += 12 + view.getUint32(at);
  }
  return true;
}

// An opaque picture's pixels through WebCodecs: a VideoFrame copies them into a buffer
// of ours, a band at a time, with no intermediate canvas. False where the browser
// cannot, so that a canvas does it.
async function readThroughVideoFrame(bitmap, into) {
  if (typeof VideoFrame !== 'function') return false;
  const width = bitmap.width;
  const height = bitmap.height;
  let frame = null;
  try {
    frame = new VideoFrame(bitmap, { timestamp: 0 });
    const rows = Math.max(1, Math.min(height, Math.floor((1 << 24) / (width * 4))));
    const band = new Uint8Array(width * rows * 4);
    for (let y = 0; y < height; y += rows) {
      const h = Math.min(rows, height - y);
      const part = band.subarray(0, width * h * 4);
      await frame.copyTo(part, { rect: { x: 0, y, width, height: h }, format: 'RGBA', colorSpace: 'srgb' });
      into().set(part, y * width * 4);
    }
    return true;
  } catch (error) {
    return false;
  } finally {
    if (frame) frame.close();
  }
}

// Copies the bitmap's pixels (red, green, blue, opacity, not premultiplied) into the
// module's memory at `at`, row after row, a band of rows at a time. The memory may grow
// while this waits, so its view is taken anew after every wait.
async function readPixels(bitmap, at, transparent) {
  const width = bitmap.width;
  const height = bitmap.height;
  const into = () => M.HEAPU8.subarray(at, at + width * height * 4);
  if (!transparent && (await readThroughVideoFrame(bitmap, into))) return;
  const g = transparent ? glContext() : false;
  if (!g) {
    // A 2D canvas premultiplies: exact for opaque pixels (and the only way without WebGL).
    const rows = Math.max(1, Math.min(height, Math.floor((1 << 21) / width)));
    const canvas = new OffscreenCanvas(width, rows);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    for (let y = 0; y < height; y += rows) {
      const band = Math.min(rows, height - y);
      context.clearRect(0, 0, width, rows);
      context.drawImage(bitmap, 0, y, width, band, 0, 0, width, band);
      into().set(context.getImageData(0, 0, width, band).data, y * width * 4);
    }
    return;
  }
  // WebGL hands over the bytes as decoded: no premultiplication, no colour conversion.
  // Pieces of at most a band of rows and the largest texture's width.
  const side = g.getParameter(g.MAX_TEXTURE_SIZE);
  const rows = Math.max(1, Math.min(side, Math.floor((1 << 23) / Math.min(width, side))));
  const texture = g.createTexture();
  const framebuffer = g.createFramebuffer();
  try {
    g.bindTexture(g.TEXTURE_2D, texture);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MIN_FILTER, g.NEAREST);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MAG_FILTER, g.NEAREST);
    g.pixelStorei(g.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    g.pixelStorei(g.UNPACK_COLORSPACE_CONVERSION_WEBGL, g.NONE);
    g.pixelStorei(g.UNPACK_FLIP_Y_WEBGL, false);
    g.pixelStorei(g.PACK_ALIGNMENT, 1);
    g.pixelStorei(g.PACK_ROW_LENGTH, width);
    g.bindFramebuffer(g.FRAMEBUFFER, framebuffer);
    for (let y = 0; y < height; y += rows) {
      for (let x = 0; x < width; x += side) {
        const w = Math.min(side, width - x);
        const h = Math.min(rows, height - y);
        const whole = w === width && h === height;
        const piece = whole
          ? bitmap
          : await createImageBitmap(bitmap, x, y, w, h, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
        g.texImage2D(g.TEXTURE_2D, 0, g.RGBA8, w, h, 0, g.RGBA, g.UNSIGNED_BYTE, piece);
        if (!whole) piece.close();
        g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, texture, 0);
        g.readPixels(0, 0, w, h, g.RGBA, g.UNSIGNED_BYTE, into(), (y * width + x) * 4);
      }
    }
    const error = g.getError();
    if (error !== g.NO_ERROR) throw new Error(`WebGL could not read the picture's pixels (error ${error}).`);
  } finally {
    g.bindFramebuffer(g.FRAMEBUFFER, null);
    g.deleteFramebuffer(framebuffer);
    g.deleteTexture(texture);
  }
}

// A picture for the page's preview: at most about a screen, on white.
async function previewOf(bitmap) {
  const scale = Math.min(1, 1016 / Math.max(bitmap.width, bitmap.height));
  return createImageBitmap(bitmap, {
    resizeWidth: Math.max(1, Math.round(bitmap.width * scale)),
    resizeHeight: Math.max(1, Math.round(bitmap.height * scale)),
    resizeQuality: 'low',
  });
}

async function openPicture(file, serial) {
  const name = file.name;
  let bitmap = null;
  try {
    post({ type: 'busy', serial, name });
    try {
      bitmap = await createImageBitmap(file, {
        colorSpaceConversion: 'none',
        premultiplyAlpha: 'none',
        imageOrientation: 'from-image',
      });
    } catch (error) {
      throw new Error(`Could not read the picture ${name}: the browser cannot decode it.`);
    }
    const transparent = await mayBeTransparent(file);
    const at = session.preparePicture(bitmap.width, bitmap.height, name) >>> 0;
    try {
      await readPixels(bitmap, at, transparent);
    } catch (error) {
      session.discardPicture();
      throw error;
    }
    const preview = await previewOf(bitmap);
    bitmap.close();
    bitmap = null;
    session.acceptPicture();
    session.takeChanges();
    cancelConversion();
    conversionFailed = null;
    post({ type: 'opened', serial, state: state(), preview }, [preview]);
    scheduleConversion(0);
  } catch (error) {
    if (bitmap) bitmap.close();
    session.discardPicture();
    post({ type: 'openFailed', serial, name, message: describe(error) });
  }
}

// Warms the module up: V8 first runs WebAssembly on its baseline compiler and moves a
// function to the optimising one only after it has run a while; the first picture's
// palette is one long call, so it would stay on the slow code.
function warmUp() {
  const side = 384;
  const warm = new M.Session();
  try {
    const at = warm.preparePicture(side, side, 'warm-up') >>> 0;
    const pixels = M.HEAPU8.subarray(at, at + side * side * 4);
    for (let i = 0; i < side * side; ++i) {
      pixels[4 * i] = (i * 7) & 255;
      pixels[4 * i + 1] = (i >> 5) & 255;
      pixels[4 * i + 2] = (i * 13) >> 4 & 255;
      pixels[4 * i + 3] = 255;
    }
    warm.acceptPicture();
    for (let round = 0; round < 2; ++round) {
      for (const generation of [0, 1, 2]) {
        warm.setGeneration(generation);
        warm.startConversion(-1, -1);
        while (warm.convertRow()) {
          // one grid row a call
        }
        warm.completeConversion();
      }
    }
  } finally {
    warm.delete();
  }
}

// A helper: converts the grid rows the main worker sends over `port`.
async function serve(port) {
  M = await createTilewrightCore({ twDeflate: makeTilewrightDeflate(pako) });
  warmUpHelper();
  port.onmessage = (event) => {
    const m = event.data;
    if (m.type !== 'rows') return;
    try {
      const at = M.scratch(m.pixels.length) >>> 0;
      M.HEAPU8.set(m.pixels, at);
      const tiles = M.convertStretched(at, m.job.widthGrids, m.count, m.job.palette, m.job.conversion);
      port.postMessage({ type: 'rows', id: m.id, first: m.first, count: m.count, tiles }, [tiles.buffer]);
    } catch (error) {
      port.postMessage({ type: 'rows', id: m.id, first: m.first, count: m.count, message: describe(error) });
    }
  };
}

// The helper's warm-up: its row converters on a small band, as warmUp() does for a map.
function warmUpHelper() {
  const width = 12;
  const rows = 2;
  const at = M.scratch(width * 32 * rows * 32 * 4) >>> 0;
  const pixels = M.HEAPU8.subarray(at, at + width * 32 * rows * 32 * 4);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (i * 37 + (i >> 9)) & 255;
  const palette = new Uint8Array(1024).map((_, i) => (i * 29) & 255);
  for (let round = 0; round < 3; ++round)
    for (const conversion of [0, 1, 2]) M.convertStretched(at, width, rows, palette, conversion);
}

async function start() {
  try {
    M = await createTilewrightCore({ twDeflate: makeTilewrightDeflate(pako) });
    session = new M.Session();
    warmUp();
    post({
      type: 'ready',
      texts: M.texts(),
      limits: M.limits(),
      iconStrip: M.iconStrip(),
      state: state(),
    });
  } catch (error) {
    post({ type: 'startFailed', message: describe(error) });
  }
}

// An arrow key on a size grip: the core's step for the modifiers, the sides the grip
// changes.
function gripKey(widthSteps, heightSteps, shift, ctrl, alt) {
  const step = M.gripKeyStep(shift, ctrl, alt);
  const now = state();
  session.gripResize(widthSteps ? now.width + widthSteps * step : NaN, heightSteps ? now.height + heightSteps * step : NaN);
}

const commands = new Set([
  'applyTypedSize', 'gripResize', 'resetToInitialSize', 'setLegalMinimum', 'choosePalette',
  'setGeneration', 'setMission', 'resetMarkers', 'dragMarker', 'setAttribute', 'restoreDefaults',
]);

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    // The first message tells the worker what it is: the page's worker, with or without
    // a helper's port, or a helper.
    if (message.role === 'helper') {
      serve(message.port);
      return;
    }
    if (message.port) {
      helper = message.port;
      helper.onmessage = (e) => takeHelperRows(e.data);
    }
    start();
    return;
  }
  if (!session) return;
  switch (message.type) {
    case 'command':
      try {
        if (!commands.has(message.name) && message.name !== 'gripKey') throw new Error(`There is no command ${message.name}.`);
        if (message.name === 'gripKey') gripKey(...message.args);
        else session[message.name](...message.args);
      } catch (error) {
        post({ type: 'error', message: describe(error) });
      }
      afterChange();
      break;
    case 'open':
      // One picture at a time: the next waits until this one is in or refused.
      opening = opening.then(() => openPicture(message.file, message.serial));
      break;
    case 'view':
      try {
        const rgba = session.renderView(message.zoom, message.x, message.y, message.width, message.height);
        post({ type: 'view', request: message, rgba }, [rgba.buffer]);
      } catch (error) {
        post({ type: 'error', message: describe(error) });
      }
      break;
    case 'export':
      exportFile(message.kind, message.serial);
      break;
    default:
      break;
  }
};

