// The print preview in a window of ours: one sheet at a time, drawn by poppler when it is shown,
// so that a document of any length costs one page. Closing it ends the print operation's preview.
#pragma once

#include <string>

typedef struct _GtkPrintOperationPreview GtkPrintOperationPreview;
typedef struct _PopplerDocument PopplerDocument;
typedef struct _GtkWindow GtkWindow;

namespace tarvix::linux_platform {

// The window's role, for the desktop and for tests that look for it.
inline constexpr const char* kPrintPreviewRole = "tarvix-print-preview";

// Main thread. The window keeps its own reference to `document`.
void open_print_preview_window(GtkPrintOperationPreview* preview, PopplerDocument* document, const std::string& title,
                               GtkWindow* parent);

}  // namespace tarvix::linux_platform
