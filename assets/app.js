// The page script: posts navigation and user events to the core, morphs the HTML it answers
// into #app, and carries out the effects. It holds no application state of its own.
(function () {
  'use strict';

  const app = document.getElementById('app');
  let sentSeq = 0;
  let appliedSeq = 0;

  function currentPath() {
    const hash = location.hash.replace(/^#/, '');
    return hash === '' ? '/' : hash;
  }

  // Page -> host commands, answered by a promise (result or error text).
  function invokeHost(cmd, args) {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orp;
    if (!handler) return Promise.reject(new Error('Hôte indisponible'));
    return handler.postMessage({ cmd: cmd, args: args || {} });
  }

  function formFields(root) {
    const fields = {};
    if (!root) return fields;
    root.querySelectorAll('input[name], select[name], textarea[name]').forEach(function (el) {
      // As a browser submits a form: a disabled control is not sent, so the value the core
      // holds for it stays (never a placeholder it could not show).
      if (el.disabled) return;
      if (el.type === 'checkbox') fields[el.name] = el.checked;
      else if (el.type === 'radio') { if (el.checked) fields[el.name] = el.value; }
      else if (el.type !== 'file') fields[el.name] = el.value;
    });
    return fields;
  }

  function elementArgs(el) {
    const args = {};
    Object.keys(el.dataset).forEach(function (key) {
      if (key.length > 3 && key.startsWith('arg')) {
        args[key.charAt(3).toLowerCase() + key.slice(4)] = el.dataset[key];
      }
    });
    return args;
  }

  // A field the user changed keeps its value against a reply that does not know the change: the
  // reply to an event sent before it (a keystroke's answer arriving once the user has moved on
  // and clicked "Enregistrer"), or a render that carried no fields. It takes the core's value
  // again from the first reply to an event that carried it.
  window.addEventListener('input', markEdited, true);
  window.addEventListener('change', markEdited, true);
  function markEdited(e) {
    const el = e.target;
    if (!el || !el.name || !app.contains(el)) return;
    el.orpEditedAfter = sentSeq;
    el.orpEditedPath = currentPath();
  }
  function markCarried(fields, seq) {
    app.querySelectorAll('input[name], select[name], textarea[name]').forEach(function (el) {
      if (el.orpEditedAfter !== undefined && Object.prototype.hasOwnProperty.call(fields, el.name)) {
        el.orpCarriedSeq = seq;
      }
    });
  }
  function keepsEditedValue(oldNode, newNode, replySeq) {
    if (oldNode.orpEditedAfter === undefined || !oldNode.matches('input, select, textarea')) return false;
    const carried = oldNode.orpCarriedSeq;
    const known = carried !== undefined && carried > oldNode.orpEditedAfter && carried <= replySeq;
    if (known || oldNode.orpEditedPath !== currentPath() || !newNode.getAttribute ||
        newNode.getAttribute('name') !== oldNode.name) {
      oldNode.orpEditedAfter = undefined;
      return false;
    }
    return true;
  }

  async function post(event) {
    const seq = ++sentSeq;
    event.seq = seq;
    if (event.fields) markCarried(event.fields, seq);
    event.path = currentPath();
    event.online = navigator.onLine;
    let reply;
    try {
      const response = await fetch('orp://app/__event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(event),
      });
      if (!response.ok) throw new Error(await response.text());
      reply = await response.json();
    } catch (err) {
      console.error('ORP Tamuri Desktop:', err);
      return;
    }
    // An answer older than one already shown would bring back an outdated screen.
    if (reply.seq < appliedSeq) return;
    appliedSeq = reply.seq;
    apply(reply);
  }

  // What names the focused element across a re-render: its id, else the action it carries and
  // the record it acts on (data-key), else the address and text of a link. Ids that change under
  // it (a payment's local id replaced by the server's) are covered by data-key.
  function focusKey(el) {
    if (!el || el === document.body || !app.contains(el)) return null;
    return {
      id: el.id || '',
      action: el.getAttribute('data-action') || '',
      key: el.getAttribute('data-key') || '',
      href: el.tagName === 'A' ? el.getAttribute('href') || '' : '',
      text: el.textContent.trim(),
      path: currentPath(),
    };
  }

  function findByKey(key) {
    if (key.id) {
      const el = document.getElementById(key.id);
      if (el && app.contains(el)) return el;
    }
    if (key.action && key.key) {
      const el = app.querySelector('[data-action="' + CSS.escape(key.action) + '"][data-key="' +
                                  CSS.escape(key.key) + '"]');
      if (el) return el;
    }
    if (key.href) {
      const links = app.querySelectorAll('a[href="' + CSS.escape(key.href) + '"]');
      for (const link of links) if (link.textContent.trim() === key.text) return link;
    }
    return null;
  }

  // Idiomorph keeps the focus on inputs only; a button, link or row that was replaced (or is
  // disabled while its action runs) gets it back here, once it is there and enabled again.
  let pendingFocus = null;
  function restoreFocus(key) {
    if (!key) return;
    const el = findByKey(key);
    if (el === document.activeElement) { pendingFocus = null; return; }
    if (document.activeElement && document.activeElement !== document.body &&
        app.contains(document.activeElement)) {
      pendingFocus = null;  // the new screen put the focus somewhere on purpose
      return;
    }
    // Kept for a later render of the same screen only, and dropped as soon as the user moves.
    if (!el || el.disabled) { pendingFocus = key.path === currentPath() ? key : null; return; }
    pendingFocus = null;
    el.focus({ preventScroll: true });
  }

  ['focusin', 'pointerdown', 'hashchange'].forEach(function (kind) {
    window.addEventListener(kind, function () { pendingFocus = null; }, true);
  });

  // A modal dialog that has just appeared (or just became closable) takes the focus on its first
  // control, so that the keyboard works in it; Escape gives the focus back to what had it.
  const focusable = 'button:not([disabled]), a[href], input:not([disabled]):not([type=hidden]), ' +
    'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

  function topModal() {
    const dialogs = app.querySelectorAll('[role="dialog"][aria-modal="true"]');
    return dialogs[dialogs.length - 1] || null;
  }

  function focusNewDialog() {
    const dialog = topModal();
    if (!dialog || dialog.orpFocused) return;
    const first = dialog.contains(document.activeElement) ? document.activeElement : dialog.querySelector(focusable);
    if (!first) return;
    dialog.orpFocused = true;
    if (first !== document.activeElement) first.focus();
  }

  // While a modal dialog is open, Tab and Shift+Tab go round its own controls only: the page
  // behind its backdrop cannot be seen, so the focus must not wander there.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Tab') return;
    const dialog = topModal();
    if (!dialog) return;
    const controls = [...dialog.querySelectorAll(focusable)].filter(function (el) {
      return el.getClientRects().length > 0;
    });
    const at = controls.indexOf(document.activeElement);
    if (at >= 0 && at !== (e.shiftKey ? 0 : controls.length - 1)) return;
    e.preventDefault();
    if (controls.length) controls[e.shiftKey ? controls.length - 1 : 0].focus();
  });

  // WebKit keeps the fields of a form that the page drops whole: about 0.4 MB at each visit of
  // the student form, 2 MB when it offers thousands of guardians, and still held after its
  // garbage collection. Emptying a form the next HTML no longer holds (a screen left, a dialog
  // closed) before it goes lets them be freed. A form the next HTML keeps (the same form under a
  // record's new id after a sync) is left whole for the morph.
  function emptyLeavingForms(html) {
    app.querySelectorAll('form').forEach(function (form) {
      if (form.id && html.indexOf('id="' + form.id + '"') >= 0) return;
      form.replaceChildren();
    });
  }

  // Idiomorph looks through every later sibling for a better match of each new child that has
  // no id, so a select's thousands of options (the guardians, the families of a large school)
  // cost seconds at each render of the form. A select is brought in line here in one pass: its
  // attributes, its options replaced only when they differ, then the option the new HTML selects.
  function sameOption(a, b) {
    if (a.tagName !== 'OPTION' || b.tagName !== 'OPTION' || a.textContent !== b.textContent) return false;
    const names = function (option) {
      return option.getAttributeNames().filter(function (name) { return name !== 'selected'; });
    };
    const before = names(a);
    return before.length === names(b).length && before.every(function (name) {
      return a.getAttribute(name) === b.getAttribute(name);
    });
  }

  function sameOptions(oldSelect, newSelect) {
    const before = oldSelect.children;
    const after = newSelect.children;
    if (before.length !== after.length) return false;
    for (let i = 0; i < before.length; i++) if (!sameOption(before[i], after[i])) return false;
    return true;
  }

  function syncAttributes(oldElement, newElement) {
    for (const attribute of newElement.attributes) {
      if (oldElement.getAttribute(attribute.name) !== attribute.value) {
        oldElement.setAttribute(attribute.name, attribute.value);
      }
    }
    for (const name of oldElement.getAttributeNames()) {
      if (!newElement.hasAttribute(name)) oldElement.removeAttribute(name);
    }
  }

  // The core stamps a select with a fingerprint of its options: the same stamp means the same
  // options, which need no comparison one by one (a form offering every guardian of a large
  // school spent most of its render there).
  function sameStamp(oldSelect, newSelect) {
    const stamp = newSelect.getAttribute('data-options');
    return !!stamp && oldSelect.getAttribute('data-options') === stamp &&
      oldSelect.children.length === newSelect.children.length;
  }

  function morphSelect(oldSelect, newSelect) {
    const unchanged = sameStamp(oldSelect, newSelect);
    syncAttributes(oldSelect, newSelect);
    if (unchanged || sameOptions(oldSelect, newSelect)) {
      // The options' own `selected` marks follow too, so that the page is the HTML it was sent.
      const before = oldSelect.children;
      const after = newSelect.children;
      for (let i = 0; i < before.length; i++) {
        if (before[i].hasAttribute('selected') !== after[i].hasAttribute('selected')) {
          syncAttributes(before[i], after[i]);
        }
      }
    } else {
      oldSelect.replaceChildren(...[...newSelect.childNodes].map(function (node) {
        return node.cloneNode(true);
      }));
    }
    if (oldSelect.selectedIndex !== newSelect.selectedIndex) {
      oldSelect.selectedIndex = newSelect.selectedIndex;
    }
  }

  function isSingleSelect(node) {
    return node.nodeType === 1 && node.tagName === 'SELECT' && !node.multiple;
  }

  let shownPath = null;
  function apply(reply) {
    // Idiomorph leaves the focused element's value and children alone: right for a field being
    // typed in, wrong for a focused button or area, whose text and content must follow.
    const active = document.activeElement;
    const typing = !!active && active.matches('input, textarea, select');
    const options = {
      morphStyle: 'innerHTML',
      ignoreActiveValue: typing,
      callbacks: {
        beforeNodeMorphed: function (oldNode, newNode) {
          if (oldNode.nodeType === 1 && keepsEditedValue(oldNode, newNode, reply.seq)) return false;
          if (!isSingleSelect(oldNode) || !isSingleSelect(newNode)) return true;
          morphSelect(oldNode, newNode);
          return false;
        },
      },
    };
    const focus = focusKey(document.activeElement) || pendingFocus;
    const path = currentPath();
    emptyLeavingForms(reply.html);
    if (window.Idiomorph) window.Idiomorph.morph(app, reply.html, options);
    else app.innerHTML = reply.html;
    restoreFocus(focus);
    // A new screen reached from a link that is gone starts at its content rather than at the
    // top of the menu: the next Tab reaches the screen's first control.
    if (path !== shownPath && (!document.activeElement || document.activeElement === document.body)) {
      const content = document.getElementById('content');
      if (content) content.focus({ preventScroll: true });
    }
    shownPath = path;
    focusNewDialog();
    document.dispatchEvent(new CustomEvent('orp:rendered', { detail: { seq: reply.seq } }));
    (reply.effects || []).forEach(runEffect);
  }

  function download(name, mime, data, encoding) {
    // A binary file travels in base64: a JS string would be saved as its UTF-8 text.
    const bytes = encoding === 'base64' ? Uint8Array.from(atob(data), (c) => c.charCodeAt(0)) : data;
    const blob = new Blob([bytes], { type: mime });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
  }

  // The host draws the element alone, at twice its size on white; the page hands over its markup.
  function exportPng(selector, name) {
    const el = document.querySelector(selector);
    if (!el) return Promise.reject(new Error('Export PNG impossible.'));
    const rect = el.getBoundingClientRect();
    return invokeHost('export_png', { html: el.outerHTML, name: name, width: rect.width, height: rect.height });
  }

  function runEffect(effect) {
    switch (effect.type) {
      case 'redirect':
        history.replaceState(null, '', '#' + effect.path);
        post({ type: 'navigate' });
        break;
      case 'navigate':
        // As a followed link: the page left stays in the history.
        if (location.hash === '#' + effect.path) post({ type: 'navigate' });
        else location.hash = effect.path;
        break;
      case 'alert':
        window.alert(effect.text);
        break;
      case 'focus': {
        const el = document.getElementById(effect.id);
        if (el) el.focus();
        break;
      }
      case 'reveal': {
        const el = document.getElementById(effect.id);
        if (el) el.scrollIntoView({ block: 'nearest' });
        break;
      }
      case 'openExternal':
        invokeHost('open_external_url', { url: effect.url }).catch(function (err) {
          console.error('ORP Tamuri Desktop:', err);
        }).finally(function () {
          if (effect.done) post({ type: 'action', action: effect.done, args: {}, fields: {} });
        });
        break;
      case 'print':
        invokeHost('print_document', { html: effect.html, paper: effect.paper }).catch(function (err) {
          window.alert(String(err && err.message ? err.message : err));
        });
        break;
      case 'download':
        download(effect.name, effect.mime, effect.data, effect.encoding);
        break;
      case 'exportPng':
        exportPng(effect.selector, effect.name).catch(function (err) {
          console.warn('ORP Tamuri Desktop:', err);
        });
        break;
      case 'reportPainted':
        // The frame that draws the new screen is painted right after the animation callbacks.
        requestAnimationFrame(function () {
          setTimeout(function () { invokeHost('report_painted', { path: effect.path }).catch(function () {}); }, 0);
        });
        break;
      case 'cameraStart':
        startCamera(effect);
        break;
      case 'cameraStop':
        stopCamera();
        break;
      default:
        console.warn('ORP Tamuri Desktop: unknown effect', effect.type);
    }
  }

  function actionEvent(el, action) {
    const form = el.closest('form');
    return { type: 'action', action: action, args: elementArgs(el), fields: formFields(form || app) };
  }

  document.addEventListener('click', function (e) {
    const el = e.target.closest('[data-action]');
    if (!el || !app.contains(el)) return;
    e.preventDefault();
    if (el.dataset.confirm && !window.confirm(el.dataset.confirm)) return;
    post(actionEvent(el, el.dataset.action));
  });

  document.addEventListener('submit', function (e) {
    if (!app.contains(e.target)) return;
    // Enter in a filter form (no action of its own) stays on the page: its fields already
    // posted their changes as they were typed.
    e.preventDefault();
    const form = e.target.closest('form[data-submit]');
    if (!form) return;
    if (form.dataset.confirm && !window.confirm(form.dataset.confirm)) return;
    post(actionEvent(form, form.dataset.submit));
  });

  ['input', 'change'].forEach(function (kind) {
    document.addEventListener(kind, function (e) {
      const attr = kind === 'input' ? 'data-input' : 'data-change';
      const el = e.target.closest('[' + attr + ']');
      if (!el || !app.contains(el)) return;
      post(actionEvent(el, el.getAttribute(attr)));
    });
  });

  // Escape closes the top dialog through its own close button (dialogs that may not be closed
  // have none); focus then goes back to what had it before the dialog opened.
  let focusBeforeDialog = null;
  document.addEventListener('focusin', function (e) {
    if (!e.target.closest('[role="dialog"]')) focusBeforeDialog = focusKey(e.target);
  });
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape') return;
    const closers = app.querySelectorAll('[data-escape]');
    if (!closers.length) return;
    e.preventDefault();
    const returnTo = focusBeforeDialog;
    document.addEventListener('orp:rendered', function refocus() {
      document.removeEventListener('orp:rendered', refocus);
      const el = returnTo && findByKey(returnTo);
      if (el && !topModal()) el.focus();
    });
    closers[closers.length - 1].click();
  });

  // Up and Down in a field that carries data-arrow-action move the choice of its list (the quick
  // find's results), through the core like any action.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const el = e.target.closest && e.target.closest('[data-arrow-action]');
    if (!el || !app.contains(el)) return;
    e.preventDefault();
    const event = actionEvent(el, el.getAttribute('data-arrow-action'));
    event.args.step = e.key === 'ArrowUp' ? '-1' : '1';
    post(event);
  });

  // A combobox's chosen option stays in sight as the choice moves.
  document.addEventListener('orp:rendered', function () {
    const box = document.activeElement;
    if (!box || box.getAttribute('role') !== 'combobox') return;
    const id = box.getAttribute('aria-activedescendant');
    const option = id && document.getElementById(id);
    if (option) option.scrollIntoView({ block: 'nearest' });
  });

  function isTextField(el) {
    if (!el || el === document.body) return false;
    if (el.isContentEditable || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
    return el.tagName === 'INPUT' &&
      ['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'range', 'color'].indexOf(el.type) < 0;
  }

  // In the main layout: Ctrl+K anywhere, or "/" outside a text field, opens the quick find. A USB
  // card reader types the card's code and Enter faster than anyone types; such a burst outside a
  // text field goes to the core as one code (its Enter then clicks nothing).
  const readerGapMs = 50;
  const readerMinLength = 4;
  const reader = { text: '', last: 0 };
  function postAction(action, args) {
    post({ type: 'action', action: action, args: args || {}, fields: {} });
  }
  document.addEventListener('keydown', function (e) {
    if (!document.getElementById('app-shell')) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'k' || e.key === 'K')) {
      e.preventDefault();
      reader.text = '';
      postAction('quick-find-open');
      return;
    }
    if (e.key === 'Shift' || e.key === 'CapsLock') return;
    if (isTextField(document.activeElement) || e.ctrlKey || e.metaKey || e.altKey) {
      reader.text = '';
      return;
    }
    const quick = e.timeStamp - reader.last <= readerGapMs;
    reader.last = e.timeStamp;
    if (e.key === 'Enter') {
      if (quick && reader.text.length >= readerMinLength) {
        e.preventDefault();
        e.stopPropagation();
        postAction('card-reader-code', { code: reader.text });
      }
      reader.text = '';
      return;
    }
    if (e.key.length !== 1) { reader.text = ''; return; }
    if (e.key === '/' && !(quick && reader.text)) {
      e.preventDefault();
      reader.text = '';
      postAction('quick-find-open');
      return;
    }
    reader.text = quick ? reader.text + e.key : e.key;
  }, true);

  // Photos: the core names the bounds (data-max-width, data-quality); the pixels are scaled
  // here with a canvas, which decodes every type the web view knows, and posted as a JPEG.
  function scaledJpeg(source, sourceWidth, sourceHeight, maxWidth, quality, mirrored, maxSide) {
    // Same rule as the core's photoSize: a source that reports no size counts as 640 × 480.
    const known = sourceWidth > 0 && sourceHeight > 0;
    let width = known ? Math.min(sourceWidth, maxWidth) : maxWidth;
    let height = known ? Math.max(1, Math.round(sourceHeight * width / sourceWidth)) : 480;
    // Proofs are bounded on their long side instead (data-max-side), so a tall receipt stays
    // readable.
    if (maxSide && known) {
      const scale = Math.min(1, maxSide / Math.max(sourceWidth, sourceHeight));
      width = Math.max(1, Math.round(sourceWidth * scale));
      height = Math.max(1, Math.round(sourceHeight * scale));
    }
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (mirrored) { context.translate(width, 0); context.scale(-1, 1); }
    context.drawImage(source, 0, 0, width, height);
    return canvas.toDataURL('image/jpeg', quality);
  }

  function boundsOf(el) {
    return { maxWidth: Number(el.dataset.maxWidth) || 640, maxSide: Number(el.dataset.maxSide) || 0, quality: Number(el.dataset.quality) || 0.86 };
  }

  function postPhoto(el, action, photo) {
    const form = el.closest('form');
    post({ type: 'action', action: action, args: { photo: photo }, fields: formFields(form || app) });
  }

  document.addEventListener('change', function (e) {
    const input = e.target.closest('input[type=file][data-photo-input]');
    if (!input || !app.contains(input)) return;
    const file = input.files && input.files[0];
    input.value = '';
    if (!file) return;
    const accepted = (input.getAttribute('accept') || '').split(',');
    if (accepted.indexOf(file.type) < 0) {
      post(actionEvent(input, input.dataset.photoRefused));
      return;
    }
    const bounds = boundsOf(input);
    createImageBitmap(file).then(function (bitmap) {
      const photo = scaledJpeg(bitmap, bitmap.width, bitmap.height, bounds.maxWidth, bounds.quality, false, bounds.maxSide);
      bitmap.close();
      postPhoto(input, input.dataset.photoInput, photo);
    }, function () {
      post(actionEvent(input, input.dataset.photoRefused));
    });
  });

  // The camera is opened only when the core asks, and stopped by a capture, by the core, or as
  // soon as its video element has left the page (another screen, "Fermer").
  let camera = null;  // { stream, videoId, video }

  function stopCamera() {
    clearTimeout(scanTimer);
    scanTimer = null;
    if (!camera) return;
    const stream = camera.stream;
    const video = camera.video;
    camera = null;
    // The video lets go of the stream before its tracks stop, and they stop on a task of their
    // own: stopping them under a playing video can wedge the media pipeline's teardown.
    video.pause();
    video.srcObject = null;
    setTimeout(function () { stream.getTracks().forEach(function (track) { track.stop(); }); }, 0);
  }

  function startCamera(effect) {
    stopCamera();
    const constraints = {
      audio: false,
      video: { width: { ideal: effect.width }, height: { ideal: effect.height }, facingMode: 'user' },
    };
    const failed = function (err) {
      console.error('ORP Tamuri Desktop:', err);
      post({ type: 'action', action: effect.failAction, args: {}, fields: {} });
    };
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) { failed('no camera API'); return; }
    navigator.mediaDevices.getUserMedia(constraints).then(function (stream) {
      const video = document.getElementById(effect.video);
      if (!video) { stream.getTracks().forEach(function (t) { t.stop(); }); return; }
      stopCamera();
      camera = { stream: stream, videoId: effect.video, video: video };
      video.srcObject = stream;
      video.play().catch(function () { /* autoplay starts it */ });
      scanFrames(effect.video);
    }, failed);
  }

  // Card scanning: while the camera shows in a video marked data-scan-frames, its frames go to
  // the core in gray levels, at most data-scan-size pixels on their long side, one every
  // data-scan-interval milliseconds and never before the core has answered the one before.
  let scanTimer = null;
  let scanCanvas = null;
  function scanFrames(videoId) {
    clearTimeout(scanTimer);
    scanTimer = null;
    const video = document.getElementById(videoId);
    if (!camera || camera.videoId !== videoId || !video || !video.hasAttribute('data-scan-frames')) return;
    const interval = Number(video.dataset.scanInterval) || 250;
    const started = performance.now();
    const again = function () {
      if (!camera || camera.videoId !== videoId) return;
      const wait = Math.max(0, interval - (performance.now() - started));
      scanTimer = setTimeout(function () { scanFrames(videoId); }, wait);
    };
    if (video.readyState < 2 || !video.videoWidth) { again(); return; }
    const size = Number(video.dataset.scanSize) || 640;
    const scale = Math.min(1, size / Math.max(video.videoWidth, video.videoHeight));
    const width = Math.max(1, Math.floor(video.videoWidth * scale));
    const height = Math.max(1, Math.floor(video.videoHeight * scale));
    scanCanvas = scanCanvas || document.createElement('canvas');
    scanCanvas.width = width;
    scanCanvas.height = height;
    const context = scanCanvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(video, 0, 0, width, height);
    const rgba = context.getImageData(0, 0, width, height).data;
    const gray = new Uint8Array(width * height);
    for (let i = 0, j = 0; i < gray.length; i++, j += 4) {
      gray[i] = (rgba[j] * 77 + rgba[j + 1] * 150 + rgba[j + 2] * 29) >> 8;
    }
    fetch('orp://app/__frame/' + width + '/' + height, { method: 'POST', body: gray })
      .catch(function (err) { console.warn('ORP Tamuri Desktop:', err); })
      .finally(again);
  }

  document.addEventListener('orp:rendered', function () {
    if (camera && !document.getElementById(camera.videoId)) stopCamera();
  });
  window.addEventListener('hashchange', stopCamera);

  document.addEventListener('click', function (e) {
    const button = e.target.closest('[data-camera-capture]');
    if (!button || !app.contains(button)) return;
    e.preventDefault();
    const video = document.getElementById(button.dataset.video);
    if (!camera || !video || video.readyState < 2 || !video.videoWidth) {
      window.alert(button.dataset.notReady);
      return;
    }
    const bounds = boundsOf(button);
    const photo = scaledJpeg(video, video.videoWidth, video.videoHeight, bounds.maxWidth, bounds.quality, true);
    stopCamera();
    postPhoto(button, button.dataset.cameraCapture, photo);
  });

  window.addEventListener('hashchange', function () { post({ type: 'navigate' }); });
  window.addEventListener('online', function () { post({ type: 'online' }); });
  window.addEventListener('offline', function () { post({ type: 'online' }); });

  window.orp = {
    rerender: function () { post({ type: 'render' }); },
    invokeHost: invokeHost,
    exportPng: exportPng,
    runEffect: runEffect,
  };

  post({ type: 'navigate' });
})();
