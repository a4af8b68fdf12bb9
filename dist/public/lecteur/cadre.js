// Runs in the page world of WebKit's built-in PDF viewer frame, the only world that sees
// PDFViewerApplication: answers the requests the main frame posts, and once the pages are laid out
// asks the main frame for the URL fragment, which it applies zoom first, then page. Answers leave
// as DOM events, which our own world in this frame relays to the program.
(function () {
  'use strict';
  const kViewerScheme = 'webkit-pdfjs-viewer:';
  if (location.protocol !== kViewerScheme || window === window.top) return;
  const token = (self.crypto && crypto.randomUUID) ? crypto.randomUUID()
      : String(Date.now()) + '-' + String(Math.random()).slice(2);
  let ready = false;
  let restored = false;
  const viewer = () => window.PDFViewerApplication;
  const answer = (body) => document.dispatchEvent(
      new CustomEvent('tarvix-viewer-answer', { detail: JSON.stringify(body) }));

  // The viewer's print button and its Ctrl+P first draw every page into this frame, then let the
  // engine print the screen. The program prints the file itself: the request goes there at once,
  // and the viewer's own print service, which replaces window.print when it loads, is kept out.
  const requestPrint = () => { document.dispatchEvent(new CustomEvent('tarvix-viewer-print')); };
  try {
    Object.defineProperty(window, 'print', { configurable: true, get: () => requestPrint, set: () => {} });
  } catch (e) { /* the web view's print signal still takes the request */ }
  // Reading keeps nothing the viewer would let the user add: its drawing, text and image tools and
  // its form fields make work that no save can keep, and its save is a download of the document
  // that the program refuses. The options are read once, as the viewer starts, after this event;
  // fields are then drawn as the file has them, not as boxes to type in.
  document.addEventListener('webviewerloaded', () => {
    const options = window.PDFViewerApplicationOptions;
    if (!options) return;
    options.set('disablePreferences', true);
    options.set('annotationEditorMode', -1);  // no editor at all
    options.set('annotationMode', 1);  // annotations drawn and links followed; no form fields
  });

  window.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = String(event.key).toLowerCase();
    // The viewer saves on the key code of S, whatever letter the layout puts there.
    const save = key === 's' || event.keyCode === 83;
    if (key !== 'p' && !save) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!save) window.print();
  }, true);

  function position() {
    const app = viewer();
    const box = document.getElementById('pageNumber');
    const typing = box !== null && document.activeElement === box;
    let zoom = null;
    try { if (ready) zoom = app.pdfViewer.currentScale; } catch (e) { zoom = null; }
    return { page: (ready && !typing) ? String(app.page) : '', pages: ready ? app.pagesCount : 0, zoom };
  }
  function validZoom(zoom) { return typeof zoom === 'number' && isFinite(zoom) && zoom > 0; }
  function setZoom(zoom) { viewer().pdfViewer.currentScaleValue = String(zoom); }
  function setPage(page) { viewer().page = page; }

  // "#page=3&zoom=150": the zoom is a percentage. Zoom first: a new zoom keeps the current page.
  function restore(fragment) {
    if (restored || !ready || typeof fragment !== 'string' || fragment.length > 256) return;
    restored = true;
    const parts = new URLSearchParams(fragment.replace(/^#/, ''));
    const zoom = Number(parts.get('zoom'));
    const page = Number(parts.get('page'));
    if (parts.has('zoom') && validZoom(zoom)) setZoom(zoom / 100);
    if (parts.has('page') && Number.isInteger(page) && page >= 1) setPage(page);
  }

  const requests = {
    attach: () => ({ token }),
    position: () => ({ value: JSON.stringify(position()) }),
    page: (request) => {
      if (!ready || !Number.isInteger(request.page)) return { done: false };
      setPage(request.page);
      return { done: true };
    },
    zoom: (request) => {
      if (!ready || !validZoom(request.zoom)) return { done: false };
      setZoom(request.zoom);
      return { done: true };
    },
    find: () => {
      const bar = viewer() && viewer().findBar;
      if (!ready || !bar) return { done: false };
      bar.open();
      return { done: true };
    },
  };

  window.addEventListener('message', (event) => {
    if (event.source !== window.parent || !event.data || typeof event.data.tarvixViewer !== 'object') return;
    const request = event.data.tarvixViewer;
    if (!request) return;
    if (request.kind === 'restore') { restore(request.fragment); return; }
    if (!Number.isSafeInteger(request.id) || !Object.hasOwn(requests, request.kind)) return;
    if (request.kind !== 'attach' && request.session !== token) {
      answer({ id: request.id, error: 'stale' });
      return;
    }
    let body;
    try { body = requests[request.kind](request); } catch (e) { body = { error: 'exception' }; }
    answer(Object.assign({ id: request.id }, body));
  });

  function whenPagesReady() {
    ready = true;
    window.parent.postMessage({ tarvixViewerReady: true }, '*');
  }
  let tries = 0;
  (function waitForViewer() {
    const app = viewer();
    if (!app || !app.initializedPromise) {
      if (++tries < 1200) setTimeout(waitForViewer, 50);
      return;
    }
    app.initializedPromise.then(() => {
      // Whatever still asks the viewer to save (a button a later viewer adds, a key it learns),
      // nothing leaves: its save would only be a download that the program refuses.
      for (const name of ['downloadOrSave', 'download', 'save']) {
        if (typeof app[name] === 'function') app[name] = () => {};
      }
      // The engine sizes the pages on this same event; ours runs after it.
      app.eventBus.on('pagesinit', () => setTimeout(whenPagesReady, 0));
      if (app.pagesCount > 0) setTimeout(whenPagesReady, 0);
    });
  })();
})();
