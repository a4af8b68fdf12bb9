// The scripts that reach into WebKit's built-in PDF viewer: one in the viewer's own page world
// (the only world that sees PDFViewerApplication) and one in our isolated world, which alone can
// post to our message handler. They talk through DOM events, which both worlds share.
#pragma once

#include <string_view>

namespace tarvix::linux_platform {

// Our script world and message handler; no page script can see either.
inline constexpr const char* kViewerWorld = "tarvix-viewer";
inline constexpr const char* kViewerHandler = "tarvixViewer";
inline constexpr std::string_view kViewerScheme = "webkit-pdfjs-viewer:";

// Page world of the viewer frame: answers the requests the main frame posts, and once the pages
// are laid out asks the main frame for the URL fragment, which it applies zoom first, then page.
inline constexpr const char* kViewerPageScript = R"JS(
(function () {
  'use strict';
  if (location.protocol !== 'webkit-pdfjs-viewer:' || window === window.top) return;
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
  window.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || String(event.key).toLowerCase() !== 'p') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    window.print();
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
      // The engine sizes the pages on this same event; ours runs after it.
      app.eventBus.on('pagesinit', () => setTimeout(whenPagesReady, 0));
      if (app.pagesCount > 0) setTimeout(whenPagesReady, 0);
    });
  })();
})();
)JS";

// Our world, in the viewer frame: relays the viewer's answers to the handler. In the main frame
// of a shown PDF: hands the URL fragment to the viewer once its pages are ready.
inline constexpr const char* kViewerRelayScript = R"JS(
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvixViewer;
  if (!handler) return;
  if (location.protocol === 'webkit-pdfjs-viewer:' && window !== window.top) {
    document.addEventListener('tarvix-viewer-answer', (event) => {
      if (typeof event.detail !== 'string' || event.detail.length > 65536) return;
      handler.postMessage(JSON.stringify({ scheme: location.protocol, answer: event.detail }));
    });
    document.addEventListener('tarvix-viewer-print', () => {
      handler.postMessage(JSON.stringify({ scheme: location.protocol, print: true }));
    });
    return;
  }
  if (location.protocol !== 'file:' || window !== window.top) return;
  const viewerFrame = () => {
    const frame = document.querySelector('iframe');
    return frame && frame.src.startsWith('webkit-pdfjs-viewer:') ? frame.contentWindow : null;
  };
  const sendFragment = () => {
    const target = viewerFrame();
    if (target) target.postMessage({ tarvixViewer: { kind: 'restore', fragment: location.hash } }, 'webkit-pdfjs-viewer://pdfjs');
  };
  window.addEventListener('message', (event) => {
    if (event.source === viewerFrame() && event.data && event.data.tarvixViewerReady === true) sendFragment();
  });
})();
)JS";

// Evaluated in our world of the main frame: posts one request to the viewer frame. False when
// the main frame shows no built-in viewer.
inline constexpr std::string_view kPostRequestScriptHead = R"JS((function (request) {
  if (location.protocol !== 'file:') return false;
  const frame = document.querySelector('iframe');
  if (!frame || !frame.src.startsWith('webkit-pdfjs-viewer:') || !frame.contentWindow) return false;
  // The viewer's frame can only focus its find field once the frame itself has the focus.
  if (request.kind === 'find') frame.focus();
  frame.contentWindow.postMessage({ tarvixViewer: request }, 'webkit-pdfjs-viewer://pdfjs');
  return true;
})()JS";
inline constexpr std::string_view kPostRequestScriptTail = ")";

// The viewer's own Save buttons would write the document elsewhere behind the program's back, and
// its Open buttons would load another file under the current tab; its print button stays and
// reaches the program's print dialog.
inline constexpr const char* kViewerStyleSheet =
    "#download, #secondaryDownload, #openFile, #secondaryOpenFile { display: none !important; }";

}  // namespace tarvix::linux_platform
