// The print preview in a window of ours: one sheet at a time, drawn by poppler when it is shown,
// so that a document of any length costs one page. Closing it ends the print operation's preview;
// its owner hears first whether the user pressed Print or only closed it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkPrintOperationPreview GtkPrintOperationPreview;
typedef struct _PopplerDocument PopplerDocument;
typedef struct _GtkWindow GtkWindow;

namespace tarvix::linux_platform {

// The window's role, for the desktop and for tests that look for it.
inline constexpr const char* kPrintPreviewRole = "tarvix-print-preview";

// The counter of the window's bar, "1 / 2" for the first of two sheets. The numbers are isolated
// from the interface's direction: a right-to-left label would otherwise read "2 / 1".
std::string sheet_counter_text(std::size_t shown, std::size_t count);

// Main thread. The window keeps its own reference to `document`. `closed` runs once, as the window
// goes and before the preview ends, with true when the Print button closed it and the 0-based
// pages the dialog chose.
using PreviewClosed = std::function<void(bool print, const std::vector<int>& pages)>;
void open_print_preview_window(GtkPrintOperationPreview* preview, PopplerDocument* document, const std::string& title,
                               GtkWindow* parent, PreviewClosed closed);

}  // namespace tarvix::linux_platform
