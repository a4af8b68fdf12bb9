// Runs in our own script world, which alone can post to the program's message handler. In the
// viewer frame: relays the viewer's answers and print requests to the handler. In the main frame
// of a shown PDF: hands the URL fragment to the viewer once its pages are ready, and the keys.
(function () {
  'use strict';
  const kViewerScheme = 'webkit-pdfjs-viewer:';
  const kViewerOrigin = 'webkit-pdfjs-viewer://pdfjs';
  const kDocumentScheme = 'file:';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvixViewer;
  if (!handler) return;
  if (location.protocol === kViewerScheme && window !== window.top) {
    document.addEventListener('tarvix-viewer-answer', (event) => {
      if (typeof event.detail !== 'string' || event.detail.length > 65536) return;
      handler.postMessage(JSON.stringify({ scheme: location.protocol, answer: event.detail }));
    });
    document.addEventListener('tarvix-viewer-print', () => {
      handler.postMessage(JSON.stringify({ scheme: location.protocol, print: true }));
    });
    return;
  }
  if (location.protocol !== kDocumentScheme || window !== window.top) return;
  const viewerFrameElement = () => {
    const frame = document.querySelector('iframe');
    return frame && frame.src.startsWith(kViewerScheme) ? frame : null;
  };
  const viewerFrame = () => viewerFrameElement()?.contentWindow ?? null;
  const sendFragment = () => {
    const target = viewerFrame();
    if (target) target.postMessage({ tarvixViewer: { kind: 'restore', fragment: location.hash } }, kViewerOrigin);
  };
  // The viewer's frame gets the keys of the view once its pages are laid out: the program gives
  // the view the keys when a document is shown, and the page keys should then work at once. The
  // frame cannot take them itself: the engine keeps a frame of another origin from taking the focus.
  let focused = false;
  const focusViewer = () => {
    if (focused) return;
    focused = true;
    viewerFrameElement()?.focus();
  };
  window.addEventListener('message', (event) => {
    if (event.source !== viewerFrame() || !event.data || event.data.tarvixViewerReady !== true) return;
    sendFragment();
    focusViewer();
  });
})();
