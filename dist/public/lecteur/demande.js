// Evaluated by the program in our world of the main frame, called with one request: posts it to
// the viewer frame. False when the main frame shows no built-in viewer.
(function (request) {
  'use strict';
  const kViewerScheme = 'webkit-pdfjs-viewer:';
  const kViewerOrigin = 'webkit-pdfjs-viewer://pdfjs';
  const kDocumentScheme = 'file:';
  if (location.protocol !== kDocumentScheme) return false;
  const frame = document.querySelector('iframe');
  if (!frame || !frame.src.startsWith(kViewerScheme) || !frame.contentWindow) return false;
  // The viewer's frame can only focus its find field once the frame itself has the focus.
  if (request.kind === 'find') frame.focus();
  frame.contentWindow.postMessage({ tarvixViewer: request }, kViewerOrigin);
  return true;
})
