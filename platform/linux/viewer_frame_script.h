// What reaches into WebKit's built-in PDF viewer: a script in the viewer's own page world (the only
// world that sees PDFViewerApplication) and one in our isolated world, which alone can post to our
// message handler. They talk through DOM events, which both worlds share.
#pragma once

#include <string_view>

namespace tarvix::linux_platform {

// Our script world and message handler; no page script can see either.
inline constexpr const char* kViewerWorld = "tarvix-viewer";
inline constexpr const char* kViewerHandler = "tarvixViewer";
inline constexpr std::string_view kViewerScheme = "webkit-pdfjs-viewer:";

// The scripts themselves are page scripts among the others (dist/public/lecteur/), embedded with
// them in the asset table. In the viewer frame's page world, the only one that sees
// PDFViewerApplication:
inline constexpr std::string_view kViewerPageScriptPath = "/lecteur/cadre.js";
// In our world, of the viewer frame and of the main frame:
inline constexpr std::string_view kViewerRelayScriptPath = "/lecteur/relais.js";
// A function of one request, evaluated in our world of the main frame: posts the request to the
// viewer frame, and is false when the main frame shows no built-in viewer.
inline constexpr std::string_view kPostRequestScriptPath = "/lecteur/demande.js";

// The viewer's own Save buttons would write the document elsewhere behind the program's back, and
// its Open buttons would load another file under the current tab. Its drawing, text and image tools
// go with them: nothing made with them can be saved from reading (a stroke is gone at the next tab
// switch), and the editing modes are where such work is kept. The frame script turns the tools and
// the form fields off as the viewer starts; hidden here too, they never show while it does. Its
// print button stays and reaches the program's print dialog.
inline constexpr const char* kViewerStyleSheet =
    "#download, #secondaryDownload, #openFile, #secondaryOpenFile, #editorModeButtons, #editorModeSeparator"
    " { display: none !important; }";

}  // namespace tarvix::linux_platform
