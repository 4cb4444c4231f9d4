// The page: shows the map model the worker holds and hands every user action to it. It
// computes no rule and no pixel of the map: sizes, markers, palettes and the result all
// come from the core in the worker. What is here is the page's own look: layout,
// drawing, pointer and keyboard handling, saving files.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // Texts of the page itself (the window's own come from the core).
  const PAGE_TEXTS = {
    en: {
      open: 'Open picture…',
      dismiss: 'Close',
      loading: 'Starting…',
      opening: 'Opening {name}…',
      exporting: 'Exporting…',
      saved: 'Saved {name}',
      pngFailed: 'Saving the result failed.',
      noResult: 'Open or drop a picture to see the map here.',
      zoom: '{zoom} %',
      webFailed: 'The page could not start: ',
      error: 'Something went wrong',
      start: 'Start {n}',
      bunker: 'Bunker {n}',
    },
    zh: {
      open: 'Open picture…',
      dismiss: '关闭',
      loading: '正在启动…',
      opening: '正在打开 {name}…',
      exporting: '正在导出…',
      saved: '已保存 {name}',
      pngFailed: '保存结果失败。',
      noResult: '打开或拖入一张图片，地图就会显示在这里。',
      zoom: '{zoom} %',
      webFailed: '页面无法启动：',
      error: '出错了',
      start: 'Start {n}',
      bunker: 'Bunker {n}',
    },
  };
  const LANGUAGE_KEY = 'tilewright.language';

  // Zoom steps of the result view, up to 800 %; fit-to-view is the lowest.
  const ZOOM_STEPS = [1 / 16, 1 / 12, 1 / 8, 1 / 6, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 1.5, 2, 3, 4, 6, 8];

  let texts = null;
  let limits = null;
  let state = null;
  let language = 'en';
  let worker = null;
  let serial = 0;
  let previewPicture = null; // the picture at preview size, an ImageBitmap
  let attributeIcons = null; // 36 canvases
  let busy = false;

  // How many CSS pixels a grid takes on the preview.
  function previewScale() {
    return window.innerWidth >= 760 ? 2 : 1;
  }

  function pageText(key, values) {
    let text = PAGE_TEXTS[language][key] || PAGE_TEXTS.en[key];
    for (const [k, v] of Object.entries(values || {})) text = text.replace(`{${k}}`, v);
    return text;
  }

  function caption(id) {
    return texts[id].caption;
  }

  // The tip of a control in the language chosen.
  function tip(id) {
    const t = texts[id];
    return language === 'zh' ? t.chineseTip : t.englishTip;
  }

  // Messages.

  function showMessage(title, text) {
    $('message-title').textContent = title;
    $('message-text').textContent = text;
    $('message').hidden = false;
  }

  function hideMessage() {
    $('message').hidden = true;
  }

  function setStatus(text) {
    $('status').textContent = text;
  }

  // The worker.

  function send(message, transfer) {
    worker.postMessage(message, transfer || []);
  }

  // Commands go one at a time: a drag step is worked out from the state the previous one
  // left, so steps must not overtake each other. Only the latest of a kind waits.
  let commandInFlight = null; // the name of the command on its way
  let queuedCommands = [];

  function command(name, ...args) {
    queuedCommands = queuedCommands.filter((c) => !(c.coalesce && c.name === name));
    // A grip asks for a size, so only the latest counts; key steps each count.
    queuedCommands.push({ name, args, coalesce: name === 'gripResize' });
    pumpCommands();
  }

  // A command worked out from the state when it is sent (a drag step).
  function commandLater(name, makeArgs) {
    queuedCommands = queuedCommands.filter((c) => !(c.coalesce && c.name === name));
    queuedCommands.push({ name, makeArgs, coalesce: true });
    pumpCommands();
  }

  // Whether a command of this name waits or is on its way: a control that sent it keeps
  // what the user set until the answer comes.
  function commandPending(name) {
    return commandInFlight === name || queuedCommands.some((c) => c.name === name);
  }

  function pumpCommands() {
    if (commandInFlight || queuedCommands.length === 0 || !state) return;
    const next = queuedCommands.shift();
    const args = next.makeArgs ? next.makeArgs() : next.args;
    if (!args) {
      pumpCommands();
      return;
    }
    commandInFlight = next.name;
    send({ type: 'command', name: next.name, args });
  }

  function startWorker() {
    const source = $('worker-source').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    // A second core converts part of each map in a worker of its own (a page opened from
    // a file has no shared memory, so each has its own module).
    if ((navigator.hardwareConcurrency || 1) >= 2) {
      const helper = new Worker(url);
      const channel = new MessageChannel();
      helper.postMessage({ type: 'start', role: 'helper', port: channel.port2 }, [channel.port2]);
      worker.postMessage({ type: 'start', role: 'main', port: channel.port1 }, [channel.port1]);
      helper.onerror = (event) => {
        event.preventDefault();
        showMessage(pageText('error'), event.message || '');
      };
    } else {
      worker.postMessage({ type: 'start', role: 'main' });
    }
    URL.revokeObjectURL(url);
    worker.onmessage = (event) => onWorkerMessage(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      showMessage(pageText('error'), event.message || '');
    };
  }

  const pendingFiles = new Map();

  function onWorkerMessage(m) {
    switch (m.type) {
      case 'ready':
        texts = m.texts;
        limits = m.limits;
        state = m.state;
        prepareIcons(m.iconStrip).then(() => render());
        applyTexts();
        render();
        $('main').setAttribute('aria-busy', 'false');
        setStatus('');
        document.body.classList.add('ready');
        break;
      case 'startFailed':
        showMessage(pageText('webFailed'), m.message);
        break;
      case 'state':
        commandInFlight = null;
        state = m.state;
        render();
        if (m.outOfDate) markOutOfDate();
        if (m.result) result.info = m.result;
        drawResult();
        pumpCommands();
        break;
      case 'error':
        // The state that follows ends the command.
        showMessage(pageText('error'), m.message);
        break;
      case 'busy':
        setBusy(true, pageText('opening', { name: m.name }));
        break;
      case 'opened':
        setBusy(false);
        if (previewPicture) previewPicture.close();
        previewPicture = m.preview;
        state = m.state;
        hideMessage();
        render();
        markOutOfDate();
        break;
      case 'openFailed':
        setBusy(false);
        showMessage(caption('msgUnableToOpen') + m.name, m.message);
        break;
      case 'progress':
        showProgress(m.done, m.total);
        break;
      case 'result':
        takeResult(m.info, m.overview);
        break;
      case 'conversionFailed':
        $('progress').hidden = true;
        document.body.dataset.result = 'failed';
        setStatus(caption('msgResultFailed') + m.message);
        // Running out of memory, say: a message that names the picture.
        showMessage(caption('msgResultFailed').replace(/: $/, '.'), `${state.pictureFile}: ${m.message}`);
        break;
      case 'view':
        takeView(m.request, m.rgba);
        break;
      case 'file':
      case 'fileFailed': {
        const waiting = pendingFiles.get(m.serial);
        pendingFiles.delete(m.serial);
        if (waiting) waiting(m);
        break;
      }
      default:
        break;
    }
  }

  function setBusy(on, text) {
    busy = on;
    document.body.classList.toggle('busy', on);
    $('main').setAttribute('aria-busy', on ? 'true' : 'false');
    if (on) setStatus(text);
    else setStatus('');
    $('progress').hidden = !on;
    if (on) $('progress').removeAttribute('value');
  }

  // Texts.

  function applyTexts() {
    document.documentElement.lang = language === 'zh' ? 'zh' : 'en';
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = caption(element.dataset.text);
    for (const element of document.querySelectorAll('[data-page-text]'))
      element.textContent = pageText(element.dataset.pageText);
    // Option buttons and check boxes: the caption is the label's text and so its name.
    for (const input of document.querySelectorAll('fieldset input, .result-bar input')) {
      input.nextElementSibling.textContent = caption(input.id);
      const t = texts[input.id];
      input.parentElement.title = t ? tip(input.id) : '';
    }
    for (const id of ['CmdApplySize', 'cmdPrimitiveSize', 'cmdGoDefault', 'cmdKMOut', 'cmdResetPos', 'cmdFit', 'cmdSavePng']) {
      $(id).textContent = caption(id);
      $(id).title = tip(id);
    }
    $('txtWidth').setAttribute('aria-label', caption('txtWidth'));
    $('txtHeight').setAttribute('aria-label', caption('txtHeight'));
    $('HSAttr').setAttribute('aria-label', caption('HSAttr'));
    $('preview').title = tip('picPreview');
    $('picPal').setAttribute('aria-label', caption('lblPal'));
    // The legal-minimum button's caption is Chinese in the window; its meaning in English.
    $('cmdLegalSmallest').textContent = language === 'zh' ? caption('cmdLegalSmallest') : texts.cmdLegalSmallest.englishTip;
    $('warning-text').textContent = tip('ImgWarning');
    $('warning').title = tip('ImgWarning');
    $('lblAttention').textContent = texts.usageNote.replace(/\r\n/g, '\n');
    $('lblSizeRules').textContent = texts.sizeRules.replace(/\r\n/g, '\n');
    $('lang-en').setAttribute('aria-pressed', String(language === 'en'));
    $('lang-zh').setAttribute('aria-pressed', String(language === 'zh'));
    buildMarkers();
  }

  function setLanguage(choice) {
    language = choice;
    try {
      localStorage.setItem(LANGUAGE_KEY, choice);
    } catch (error) {
      // A page that may not store anything keeps the choice for this visit only.
    }
    if (texts) {
      applyTexts();
      render();
      drawResult();
    }
  }

  // The attribute icons: the strip's cells with the mask colour (red 102) made clear.
  async function prepareIcons(bmpBytes) {
    try {
      const strip = await createImageBitmap(new Blob([bmpBytes], { type: 'image/bmp' }));
      const count = Math.floor(strip.width / 32);
      attributeIcons = [];
      for (let i = 0; i < count; ++i) {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 32;
        const context = canvas.getContext('2d', { willReadFrequently: true });
        context.drawImage(strip, 32 * i, 0, 32, 32, 0, 0, 32, 32);
        const image = context.getImageData(0, 0, 32, 32);
        const p = image.data;
        for (let k = 0; k < p.length; k += 4) if (p[k] === 102 && p[k + 1] === 0 && p[k + 2] === 0) p[k + 3] = 0;
        context.putImageData(image, 0, 0);
        attributeIcons.push(canvas);
      }
      strip.close();
    } catch (error) {
      attributeIcons = null;
    }
  }

  // The model shown.

  const markerElements = { start: [], bunker: [] };

  function buildMarkers() {
    const holder = $('markers');
    holder.textContent = '';
    markerElements.start = [];
    markerElements.bunker = [];
    for (const kind of ['start', 'bunker']) {
      for (let i = 0; i < 8; ++i) {
        const m = document.createElement('div');
        m.className = `marker ${kind}`;
        m.tabIndex = 0;
        m.setAttribute('role', 'button');
        m.setAttribute('aria-roledescription', 'marker');
        m.setAttribute('aria-label', pageText(kind, { n: i + 1 }));
        m.textContent = kind === 'start' ? limits.startCaptions[i] : limits.bunkerCaption;
        // As the window numbers its markers' tips: the tip, then the number.
        m.title = tip(kind === 'start' ? 'lblMPos' : 'lblBPos') + (i + 1);
        attachMarker(m, kind === 'start' ? 0 : 1, i);
        holder.appendChild(m);
        markerElements[kind].push(m);
      }
    }
  }

  function render() {
    if (!state || !texts) return;
    const s = previewScale();
    const w = state.width;
    const h = state.height;
    document.documentElement.style.setProperty('--grid', `${s}px`);
    const frame = $('preview-frame');
    frame.style.width = `${(limits.max + 9) * s}px`;
    frame.style.height = `${(limits.max + 9) * s}px`;
    const preview = $('preview');
    preview.style.width = `${w * s}px`;
    preview.style.height = `${h * s}px`;
    paintPreview(w, h, s);
    const half = 8;
    place($('grip-right'), w * s, (h * s) / 2 - half);
    place($('grip-down'), (w * s) / 2 - half, h * s);
    place($('grip-corner'), w * s, h * s);
    $('grip-right').setAttribute('aria-valuenow', String(w));
    $('grip-right').setAttribute('aria-valuemin', String(limits.minWide));
    $('grip-right').setAttribute('aria-valuemax', String(limits.max));
    $('grip-down').setAttribute('aria-valuenow', String(h));
    $('grip-down').setAttribute('aria-valuemin', String(limits.minHigh));
    $('grip-down').setAttribute('aria-valuemax', String(limits.max));
    $('limit').style.width = $('limit').style.height = `${limits.legal * s}px`;
    $('out-warn').style.width = $('out-warn').style.height = `${limits.legal * s}px`;
    $('warning').hidden = !state.belowLegalMinimum;
    // As the window's layout: the boxes show the size whenever it changes, and keep what
    // the user typed while it does not.
    if (!shownSize || shownSize.w !== w || shownSize.h !== h) {
      $('txtWidth').value = String(w);
      $('txtHeight').value = String(h);
      shownSize = { w, h };
    }

    const multiplayer = state.mission === 1;
    $('cmdResetPos').hidden = !multiplayer;
    for (const kind of ['start', 'bunker']) {
      markerElements[kind].forEach((m, i) => {
        const place_ = state.markers[kind][i];
        m.hidden = !multiplayer;
        m.style.left = `${place_.left * s}px`;
        m.style.top = `${place_.top * s}px`;
      });
    }
    checkRadio('palette', state.palette);
    checkRadio('mission', state.mission);
    checkRadio('generation', state.generation);
    paintPalette(state.currentPalette);
    if (!commandPending('setAttribute')) {
      $('HSAttr').value = String(state.attribute);
      $('attr-value').textContent = String(state.attribute);
      paintAttribute(state.attribute);
    }
  }

  function place(element, left, top) {
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
  }

  function checkRadio(name, value) {
    for (const input of document.querySelectorAll(`input[name="${name}"]`)) input.checked = Number(input.value) === value;
  }

  // The picture stretched over the map, and the multiplayer markers' outlines.
  function paintPreview(w, h, s) {
    const canvas = $('preview-canvas');
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(w * s * ratio));
    canvas.height = Math.max(1, Math.round(h * s * ratio));
    canvas.style.width = `${w * s}px`;
    canvas.style.height = `${h * s}px`;
    const c = canvas.getContext('2d');
    c.fillStyle = '#fff';
    c.fillRect(0, 0, canvas.width, canvas.height);
    if (state.pictureLoaded && previewPicture) c.drawImage(previewPicture, 0, 0, canvas.width, canvas.height);
    if (state.mission === 1) {
      const k = s * ratio;
      c.strokeStyle = '#fff';
      c.lineWidth = Math.max(1, ratio);
      for (let i = 0; i < 8; ++i) {
        const m = state.markers.start[i];
        c.strokeRect((m.left + 3) * k, (m.top + 3) * k, 4 * k, 4 * k);
        const b = state.markers.bunker[i];
        c.beginPath();
        c.arc((b.left + 5) * k, (b.top + 5) * k, 3 * k, 0, 2 * Math.PI);
        c.stroke();
      }
    }
  }

  // 256 swatches of 4 x 4 pixels on a pitch of 5, entry 0 top left.
  function paintPalette(palette) {
    const canvas = $('picPal');
    const c = canvas.getContext('2d');
    c.fillStyle = '#000';
    c.fillRect(0, 0, canvas.width, canvas.height);
    for (let i = 0; i < 256; ++i) {
      c.fillStyle = `rgb(${palette[4 * i + 2]},${palette[4 * i + 1]},${palette[4 * i]})`;
      c.fillRect((i % 16) * 5, Math.floor(i / 16) * 5, 4, 4);
    }
  }

  function paintAttribute(value) {
    const canvas = $('attr-icon');
    const c = canvas.getContext('2d');
    c.clearRect(0, 0, 32, 32);
    if (attributeIcons && attributeIcons[value]) c.drawImage(attributeIcons[value], 0, 0);
  }

  // Pictures in.

  function openFile(file) {
    if (!file || !worker || !state) return;
    hideMessage();
    send({ type: 'open', file, serial: ++serial });
  }

  // The size the boxes were last given.
  let shownSize = null;

  // Size grips: drag with any button, or arrow keys.
  function attachGrip(element, changesWidth, changesHeight) {
    let grab = null;
    element.addEventListener('pointerdown', (event) => {
      element.setPointerCapture(event.pointerId);
      const box = element.getBoundingClientRect();
      grab = { x: event.clientX - box.left, y: event.clientY - box.top };
      event.preventDefault();
      element.focus();
    });
    element.addEventListener('pointermove', (event) => {
      if (!grab || !element.hasPointerCapture(event.pointerId)) return;
      const s = previewScale();
      const origin = $('preview').getBoundingClientRect();
      const width = (event.clientX - grab.x - origin.left) / s;
      const height = (event.clientY - grab.y - origin.top) / s;
      command('gripResize', changesWidth ? width : NaN, changesHeight ? height : NaN);
    });
    const release = () => {
      grab = null;
    };
    element.addEventListener('pointerup', release);
    element.addEventListener('pointercancel', release);
    element.addEventListener('keydown', (event) => {
      const keys = {
        ArrowLeft: [-1, 0],
        ArrowRight: [1, 0],
        ArrowUp: [0, -1],
        ArrowDown: [0, 1],
      };
      const move = keys[event.key];
      if (!move) return;
      const [dw, dh] = move;
      if ((dw && !changesWidth) || (dh && !changesHeight)) return;
      event.preventDefault();
      command('gripKey', dw, dh, event.shiftKey, event.ctrlKey, event.altKey);
    });
  }

  // Markers: dragged with any button (mouse, pen, touch) or moved by arrow keys, one
  // drag step of the core at a time. Positions go to the core in 1/15 grid relative to
  // the marker, as the window's pointer reports them.
  function attachMarker(element, kind, i) {
    let grab = null;
    let pointer = null;
    const relative = () => {
      const box = element.getBoundingClientRect();
      const s = previewScale();
      return { x: ((pointer.x - box.left) / s) * 15, y: ((pointer.y - box.top) / s) * 15 };
    };
    element.addEventListener('pointerdown', (event) => {
      element.setPointerCapture(event.pointerId);
      pointer = { x: event.clientX, y: event.clientY };
      grab = relative();
      element.focus();
      event.preventDefault();
    });
    element.addEventListener('pointermove', (event) => {
      if (!grab || !element.hasPointerCapture(event.pointerId)) return;
      pointer = { x: event.clientX, y: event.clientY };
      const from = grab;
      commandLater('dragMarker', () => {
        const at = relative();
        return [kind, i, at.x, at.y, from.x, from.y];
      });
    });
    const release = () => {
      grab = null;
    };
    element.addEventListener('pointerup', release);
    element.addEventListener('pointercancel', release);
    element.addEventListener('keydown', (event) => {
      const keys = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const move = keys[event.key];
      if (!move) return;
      event.preventDefault();
      const step = event.shiftKey ? 5 : 1;
      command('dragMarker', kind, i, move[0] * step * 15, move[1] * step * 15, 0, 0);
    });
  }

  // The result view.

  const result = {
    info: null,
    overview: null, // { bitmap, zoom }
    detail: null, // { bitmap, zoom, x, y, width, height }
    outOfDate: false,
    zoom: 1,
    fit: true,
    scrollX: 0,
    scrollY: 0,
    requested: null,
  };

  function mapPixels() {
    if (!result.info || !result.info.present) return null;
    return { width: result.info.widthGrids * 32, height: result.info.heightGrids * 32 };
  }

  function viewSize() {
    const view = $('result-view');
    return { width: view.clientWidth, height: view.clientHeight };
  }

  function fitZoom() {
    const map = mapPixels();
    if (!map) return 1;
    const v = viewSize();
    return Math.min(1, v.width / map.width, v.height / map.height);
  }

  function setZoom(zoom, around) {
    const map = mapPixels();
    if (!map) return;
    const v = viewSize();
    const lowest = fitZoom();
    const z = Math.min(8, Math.max(lowest, zoom));
    const point = around || { x: v.width / 2, y: v.height / 2 };
    const mx = (result.scrollX + point.x) / result.zoom;
    const my = (result.scrollY + point.y) / result.zoom;
    result.zoom = z;
    result.fit = z === lowest;
    result.scrollX = mx * z - point.x;
    result.scrollY = my * z - point.y;
    clampScroll();
    drawResult();
  }

  function zoomStep(steps) {
    const z = result.zoom;
    let next = z;
    if (steps > 0) next = ZOOM_STEPS.find((s) => s > z + 1e-9) || 8;
    else next = [...ZOOM_STEPS].reverse().find((s) => s < z - 1e-9) || fitZoom();
    setZoom(next);
  }

  function clampScroll() {
    const map = mapPixels();
    if (!map) return;
    const v = viewSize();
    const w = map.width * result.zoom;
    const h = map.height * result.zoom;
    result.scrollX = w <= v.width ? (w - v.width) / 2 : Math.min(Math.max(0, result.scrollX), w - v.width);
    result.scrollY = h <= v.height ? (h - v.height) / 2 : Math.min(Math.max(0, result.scrollY), h - v.height);
  }

  function markOutOfDate() {
    if (!state.pictureLoaded) return;
    result.outOfDate = true;
    document.body.dataset.result = 'out-of-date';
    setStatus(caption('msgResultOutOfDate'));
    drawResult();
  }

  function showProgress(done, total) {
    const bar = $('progress');
    bar.hidden = false;
    bar.max = Math.max(1, total);
    bar.value = done;
    if (!busy && result.outOfDate) setStatus(caption('msgResultOutOfDate'));
  }

  async function takeResult(info, overview) {
    const image = new ImageData(new Uint8ClampedArray(overview.rgba.buffer), overview.width, overview.height);
    const bitmap = await createImageBitmap(image);
    const firstOrNewSize = !mapPixels() || result.info.widthGrids !== info.widthGrids || result.info.heightGrids !== info.heightGrids;
    if (result.overview) result.overview.bitmap.close();
    if (result.detail) result.detail.bitmap.close();
    result.detail = null;
    result.requested = null;
    result.overview = { bitmap, zoom: overview.zoom };
    result.info = info;
    result.outOfDate = false;
    document.body.dataset.result = 'current';
    $('progress').hidden = true;
    setStatus(describeResult(info));
    if (firstOrNewSize || result.fit) {
      result.zoom = fitZoom();
      result.fit = true;
    }
    clampScroll();
    drawResult();
  }

  function describeResult(info) {
    const names = ['OpOctreePalette', 'OpHighlandPalette', 'OpUrbanPalette', 'OpDesertPalette', 'OpGrayPalette'];
    const generations = ['OpNoDither', 'OpDoDither', 'OpDiffusion'];
    return `${info.widthGrids} x ${info.heightGrids} – ${caption(names[info.settings.palette])} – ${caption(generations[info.settings.generation])}`;
  }

  function drawResult() {
    const view = $('result-view');
    const canvas = $('result-canvas');
    const ratio = window.devicePixelRatio || 1;
    const v = viewSize();
    canvas.width = Math.max(1, Math.round(v.width * ratio));
    canvas.height = Math.max(1, Math.round(v.height * ratio));
    canvas.style.width = `${v.width}px`;
    canvas.style.height = `${v.height}px`;
    const c = canvas.getContext('2d');
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.fillStyle = '#3a3a3a';
    c.fillRect(0, 0, v.width, v.height);
    view.classList.toggle('out-of-date', result.outOfDate);
    $('zoom-text').textContent = mapPixels() ? pageText('zoom', { zoom: Math.round(result.zoom * 100) }) : '';
    const map = mapPixels();
    if (!map || !result.overview) {
      c.fillStyle = '#ddd';
      c.font = '14px sans-serif';
      c.textAlign = 'center';
      c.fillText(pageText('noResult'), v.width / 2, v.height / 2);
      return;
    }
    const z = result.zoom;
    const ox = -result.scrollX;
    const oy = -result.scrollY;
    c.imageSmoothingEnabled = z < 1;
    // The overview at once, the exact pixels where they have come.
    const o = result.overview;
    c.drawImage(o.bitmap, ox, oy, (o.bitmap.width / o.zoom) * z, (o.bitmap.height / o.zoom) * z);
    const d = result.detail;
    if (d && d.zoom === z) {
      c.imageSmoothingEnabled = false;
      if (z >= 1) c.drawImage(d.bitmap, ox + d.x * z, oy + d.y * z, d.width * z, d.height * z);
      else c.drawImage(d.bitmap, ox + d.x, oy + d.y);
    }
    drawOverlays(c, z, ox, oy, map, v);
    requestDetail();
  }

  function drawOverlays(c, z, ox, oy, map, v) {
    if ($('chkGridLines').checked && 32 * z >= 4) {
      c.strokeStyle = 'rgba(255,255,255,0.45)';
      c.lineWidth = 1;
      c.beginPath();
      for (let x = 0; x <= map.width; x += 32) {
        const px = Math.round(ox + x * z) + 0.5;
        if (px < -1 || px > v.width + 1) continue;
        c.moveTo(px, Math.max(0, oy));
        c.lineTo(px, Math.min(v.height, oy + map.height * z));
      }
      for (let y = 0; y <= map.height; y += 32) {
        const py = Math.round(oy + y * z) + 0.5;
        if (py < -1 || py > v.height + 1) continue;
        c.moveTo(Math.max(0, ox), py);
        c.lineTo(Math.min(v.width, ox + map.width * z), py);
      }
      c.stroke();
    }
    // The markers where the KM file will put them: the model's, as they are now.
    const settings = state.settings;
    if ($('chkMarkers').checked && settings.mission === 1) {
      c.textAlign = 'center';
      c.textBaseline = 'middle';
      c.font = '16px sans-serif';
      settings.positions.forEach((p, i) => {
        const x = ox + p.x * 32 * z;
        const y = oy + p.y * 32 * z;
        c.fillStyle = 'rgba(0,0,0,0.6)';
        c.beginPath();
        c.arc(x, y, 11, 0, 2 * Math.PI);
        c.fill();
        c.fillStyle = '#fff';
        c.fillText(i < 8 ? limits.startCaptions[i] : limits.bunkerCaption, x, y);
      });
    }
  }

  let detailTimer = null;

  // The exact pixels of what the view shows, asked of the worker once the view rests.
  function requestDetail() {
    clearTimeout(detailTimer);
    detailTimer = setTimeout(() => {
      const map = mapPixels();
      if (!map || result.outOfDate) return;
      const z = result.zoom;
      const v = viewSize();
      let area;
      if (z >= 1) {
        const x = Math.max(0, Math.floor(result.scrollX / z));
        const y = Math.max(0, Math.floor(result.scrollY / z));
        area = {
          x,
          y,
          width: Math.min(map.width, Math.ceil((result.scrollX + v.width) / z)) - x,
          height: Math.min(map.height, Math.ceil((result.scrollY + v.height) / z)) - y,
        };
      } else {
        const x = Math.max(0, Math.floor(result.scrollX));
        const y = Math.max(0, Math.floor(result.scrollY));
        area = {
          x,
          y,
          width: Math.min(Math.floor(map.width * z), Math.ceil(result.scrollX + v.width)) - x,
          height: Math.min(Math.floor(map.height * z), Math.ceil(result.scrollY + v.height)) - y,
        };
      }
      if (area.width <= 0 || area.height <= 0) return;
      const d = result.detail;
      if (d && d.zoom === z && d.x === area.x && d.y === area.y && d.width === area.width && d.height === area.height) return;
      const request = { type: 'view', zoom: z, ...area, serial: ++serial };
      result.requested = request;
      send(request);
    }, 40);
  }

  async function takeView(request, rgba) {
    if (!result.requested || request.serial !== result.requested.serial) return;
    const image = new ImageData(new Uint8ClampedArray(rgba.buffer), request.width, request.height);
    const bitmap = await createImageBitmap(image);
    if (result.detail) result.detail.bitmap.close();
    result.detail = { bitmap, zoom: request.zoom, x: request.x, y: request.y, width: request.width, height: request.height };
    drawResult();
  }

  function attachResultView() {
    const view = $('result-view');
    let pan = null;
    view.addEventListener('pointerdown', (event) => {
      if (!mapPixels()) return;
      view.setPointerCapture(event.pointerId);
      pan = { x: event.clientX, y: event.clientY, sx: result.scrollX, sy: result.scrollY };
      view.focus();
    });
    view.addEventListener('pointermove', (event) => {
      if (!pan) return;
      result.scrollX = pan.sx - (event.clientX - pan.x);
      result.scrollY = pan.sy - (event.clientY - pan.y);
      clampScroll();
      drawResult();
    });
    view.addEventListener('pointerup', () => {
      pan = null;
    });
    view.addEventListener('pointercancel', () => {
      pan = null;
    });
    view.addEventListener(
      'wheel',
      (event) => {
        if (!mapPixels()) return;
        event.preventDefault();
        if (event.ctrlKey) {
          const box = view.getBoundingClientRect();
          const factor = event.deltaY < 0 ? 1.25 : 0.8;
          setZoom(result.zoom * factor, { x: event.clientX - box.left, y: event.clientY - box.top });
          return;
        }
        result.scrollX += event.shiftKey ? event.deltaY : event.deltaX;
        result.scrollY += event.shiftKey ? 0 : event.deltaY;
        clampScroll();
        drawResult();
      },
      { passive: false },
    );
    view.addEventListener('keydown', (event) => {
      const step = 40;
      const keys = {
        ArrowLeft: () => (result.scrollX -= step),
        ArrowRight: () => (result.scrollX += step),
        ArrowUp: () => (result.scrollY -= step),
        ArrowDown: () => (result.scrollY += step),
        Home: () => {
          result.scrollX = 0;
          result.scrollY = 0;
        },
        '+': () => zoomStep(1),
        '=': () => zoomStep(1),
        '-': () => zoomStep(-1),
        0: () => setZoom(fitZoom()),
        1: () => setZoom(1),
      };
      const act = keys[event.key];
      if (!act) return;
      event.preventDefault();
      act();
      clampScroll();
      drawResult();
    });
    $('cmdFit').addEventListener('click', () => setZoom(fitZoom()));
    $('zoom-in').addEventListener('click', () => zoomStep(1));
    $('zoom-out').addEventListener('click', () => zoomStep(-1));
    $('zoom-one').addEventListener('click', () => setZoom(1));
    $('chkGridLines').addEventListener('change', drawResult);
    $('chkMarkers').addEventListener('change', drawResult);
    new ResizeObserver(() => {
      if (result.fit && mapPixels()) result.zoom = fitZoom();
      clampScroll();
      drawResult();
    }).observe(view);
  }

  // Files out.

  // The picture's name with `extension` in place of its own: lake.jpg gives lake.km.
  function fileNameFor(extension) {
    const name = (state && state.pictureFile) || 'map';
    const dot = name.lastIndexOf('.');
    return `${dot > 0 ? name.slice(0, dot) : name}.${extension}`;
  }

  function requestFile(kind) {
    return new Promise((resolve) => {
      const id = ++serial;
      pendingFiles.set(id, resolve);
      send({ type: 'export', kind, serial: id });
    });
  }

  async function saveFile(kind) {
    if (!state || !state.pictureLoaded) {
      showMessage('', caption('msgNoPicture'));
      return;
    }
    // The picture's name with .km for the map file; the map's picture gets "-map" too,
    // so that it never takes the name of a PNG picture it was made from.
    const name = kind === 'km' ? fileNameFor('km') : fileNameFor('png').replace(/\.png$/, '-map.png');
    const failedTitle = kind === 'km' ? caption('msgExportFailedTitle') : pageText('pngFailed');
    let handle = null;
    // The browser's save picker where there is one, while the click still counts as the
    // user's; a download otherwise.
    if (typeof window.showSaveFilePicker === 'function') {
      try {
        handle = await window.showSaveFilePicker({
          suggestedName: name,
          types: [
            kind === 'km'
              ? { description: tip('msgSaveFilterKm'), accept: { 'application/octet-stream': ['.km'] } }
              : { description: 'PNG', accept: { 'image/png': ['.png'] } },
          ],
        });
      } catch (error) {
        if (error && error.name === 'AbortError') {
          setStatus(caption('msgCancelled'));
          return;
        }
        handle = null;
      }
    }
    setStatus(pageText('exporting'));
    const answer = await requestFile(kind);
    if (answer.type === 'fileFailed') {
      setStatus('');
      showMessage(failedTitle, `${name}: ${answer.message}`);
      return;
    }
    try {
      const blob = answer.blob;
      if (handle) {
        const writable = await handle.createWritable();
        await writable.write(blob);
        await writable.close();
      } else {
        const url = URL.createObjectURL(blob);
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
      }
    } catch (error) {
      setStatus('');
      showMessage(failedTitle, `${name}: ${error.message || String(error)}`);
      return;
    }
    setStatus(pageText('saved', { name: handle ? handle.name : name }));
    if (kind === 'km') showMessage(caption('msgExportedTitle'), caption('msgExported'));
  }

  // Wiring.

  function attach() {
    $('open-button').addEventListener('click', () => $('open').click());
    $('open').addEventListener('change', (event) => {
      openFile(event.target.files[0]);
      event.target.value = '';
    });
    // A picture dropped anywhere on the page, or pasted.
    document.addEventListener('dragover', (event) => {
      if (event.dataTransfer && [...event.dataTransfer.types].includes('Files')) {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
        document.body.classList.add('dropping');
      }
    });
    document.addEventListener('dragleave', (event) => {
      if (!event.relatedTarget) document.body.classList.remove('dropping');
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      const files = event.dataTransfer && event.dataTransfer.files;
      if (files && files.length > 0) openFile(files[0]);
    });
    document.addEventListener('paste', (event) => {
      const items = event.clipboardData ? [...event.clipboardData.items] : [];
      const item = items.find((i) => i.kind === 'file' && i.type.startsWith('image/'));
      if (!item) return;
      event.preventDefault();
      openFile(item.getAsFile());
    });

    $('message-close').addEventListener('click', hideMessage);
    $('lang-en').addEventListener('click', () => setLanguage('en'));
    $('lang-zh').addEventListener('click', () => setLanguage('zh'));

    const applySize = () => command('applyTypedSize', $('txtWidth').value, $('txtHeight').value);
    for (const box of ['txtWidth', 'txtHeight'])
      $(box).addEventListener('keydown', (event) => {
        if (event.key === 'Enter') applySize();
      });
    $('CmdApplySize').addEventListener('click', applySize);
    $('cmdPrimitiveSize').addEventListener('click', () => command('resetToInitialSize'));
    $('cmdLegalSmallest').addEventListener('click', () => command('setLegalMinimum'));
    $('cmdResetPos').addEventListener('click', () => command('resetMarkers'));
    $('cmdGoDefault').addEventListener('click', () => command('restoreDefaults'));
    for (const input of document.querySelectorAll('input[name="palette"]'))
      input.addEventListener('change', () => command('choosePalette', Number(input.value)));
    for (const input of document.querySelectorAll('input[name="mission"]'))
      input.addEventListener('change', () => command('setMission', Number(input.value)));
    for (const input of document.querySelectorAll('input[name="generation"]'))
      input.addEventListener('change', () => command('setGeneration', Number(input.value)));
    $('HSAttr').addEventListener('input', () => {
      const value = Number($('HSAttr').value);
      $('attr-value').textContent = String(value);
      paintAttribute(value);
      command('setAttribute', value);
    });
    $('cmdKMOut').addEventListener('click', () => saveFile('km'));
    $('cmdSavePng').addEventListener('click', () => saveFile('png'));

    attachGrip($('grip-right'), true, false);
    attachGrip($('grip-down'), false, true);
    attachGrip($('grip-corner'), true, true);
    attachResultView();
    window.addEventListener('resize', () => render());
    window.addEventListener('error', (event) => {
      showMessage(pageText('error'), event.message);
    });
  }

  try {
    language = localStorage.getItem(LANGUAGE_KEY) === 'zh' ? 'zh' : 'en';
  } catch (error) {
    language = 'en';
  }
  setStatus(pageText('loading'));
  attach();
  startWorker();
})();
