/*
 * Opens a modal window that shows a print operation's preview one sheet at a time, with poppler
 * drawing the shown page each time the area is drawn. A heap PreviewWindow holds the preview, the
 * document, the widgets and the list of pages, and every signal handler receives it as its user
 * data. The list starts as every page of the document and is narrowed on the preview's "ready" to
 * the pages the dialog selected. Buttons, keys and scrolling all go through show_sheet, which
 * clamps the index and refreshes the bar. Destroying the window reports to the owner, ends the
 * preview and frees the state.
 */
#include "platform/linux/print_preview_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tarvix::linux_platform {

// `shown` is 0-based, so it is turned into a 1-based number here.
std::string sheet_counter_text(std::size_t shown, std::size_t count) {
  // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE.
  return "\u2066" + std::to_string(shown + 1) + " / " + std::to_string(count) + "\u2069";
}

namespace {

// Gap, in the area's units, kept free around the sheet on every side.
constexpr double kMargin = 16.0;

// Holds one reference each to the preview and the document, dropped in the destructor; the widgets
// belong to the GTK window. Only on_destroy deletes it.
struct PreviewWindow {
  GtkPrintOperationPreview* preview = nullptr;
  PopplerDocument* document = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* position = nullptr;
  GtkWidget* previous = nullptr;
  GtkWidget* next = nullptr;
  std::vector<int> pages;  // the pages the dialog chose, in order
  // An index into `pages`, not a page number of the document.
  std::size_t shown = 0;
  PreviewClosed closed;
  // Set only by the Print button, just before it destroys the window.
  bool print = false;

  ~PreviewWindow() {
    if (document) g_object_unref(document);
    if (preview) g_object_unref(preview);
  }
};

// Previous is greyed on the first sheet and Next on the last; the redraw makes on_draw render the
// newly shown sheet.
void update_controls(PreviewWindow& view) {
  gtk_label_set_text(GTK_LABEL(view.position), sheet_counter_text(view.shown, view.pages.size()).c_str());
  gtk_widget_set_sensitive(view.previous, view.shown > 0);
  gtk_widget_set_sensitive(view.next, view.shown + 1 < view.pages.size());
  gtk_widget_queue_draw(view.area);
}

void show_sheet(PreviewWindow& view, std::ptrdiff_t index) {
  // std::clamp with a low bound above the high one is undefined, so an empty list leaves
  // everything as it is.
  if (view.pages.empty()) return;
  const auto last = static_cast<std::ptrdiff_t>(view.pages.size()) - 1;
  // With 5 sheets, index -1 gives 0 and index 7 gives 4.
  view.shown = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, last));
  update_controls(view);
}

// Stepping past either end stays there, because show_sheet clamps.
void step(PreviewWindow& view, std::ptrdiff_t delta) { show_sheet(view, static_cast<std::ptrdiff_t>(view.shown) + delta); }

gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto& view = *static_cast<PreviewWindow*>(data);
  const double width = gtk_widget_get_allocated_width(area);
  const double height = gtk_widget_get_allocated_height(area);
  cairo_set_source_rgb(cr, 0.32, 0.33, 0.36);
  cairo_paint(cr);
  if (view.pages.empty()) return TRUE;
  PopplerPage* page = poppler_document_get_page(view.document, view.pages[view.shown]);
  if (!page) return TRUE;
  double page_width = 0;
  double page_height = 0;
  poppler_page_get_size(page, &page_width, &page_height);
  // Fits the whole page inside the margins and keeps its shape: an area of 720×860 and a page of
  // 595×842 give min(688/595, 828/842) ≈ 0.983, so the height decides.
  const double scale = std::min((width - 2 * kMargin) / page_width, (height - 2 * kMargin) / page_height);
  // A negative scale (the area is smaller than both margins) or a non-finite one (a page of zero
  // size) leaves only the background.
  if (std::isfinite(scale) && scale > 0) {
    cairo_save(cr);
    // Centres the sheet on whole pixels: 67 and 16 for the example above.
    cairo_translate(cr, std::round((width - page_width * scale) / 2), std::round((height - page_height * scale) / 2));
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, 0, 0, page_width, page_height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    // The clip keeps poppler's drawing inside the white sheet.
    cairo_clip(cr);
    poppler_page_render_for_printing(page, cr);
    cairo_restore(cr);
  }
  // The page is held only for this draw, so only the shown sheet is ever rendered.
  g_object_unref(page);
  return TRUE;
}

// The dialog's page choice is known once GTK has prepared the operation.
void on_ready(GtkPrintOperationPreview* preview, GtkPrintContext*, gpointer data) {
  auto& view = *static_cast<PreviewWindow*>(data);
  std::vector<int> chosen;
  const int count = poppler_document_get_n_pages(view.document);
  for (int page = 0; page < count; ++page) {
    if (gtk_print_operation_preview_is_selected(preview, page)) chosen.push_back(page);
  }
  // With no page selected the full list stays.
  if (!chosen.empty()) view.pages = std::move(chosen);
  show_sheet(view, 0);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& view = *static_cast<PreviewWindow*>(data);
  switch (event->keyval) {
    case GDK_KEY_Escape: gtk_widget_destroy(view.window); return TRUE;
    case GDK_KEY_Left: case GDK_KEY_Up: case GDK_KEY_Page_Up: step(view, -1); return TRUE;
    case GDK_KEY_Right: case GDK_KEY_Down: case GDK_KEY_Page_Down: case GDK_KEY_space: step(view, 1); return TRUE;
    case GDK_KEY_Home: show_sheet(view, 0); return TRUE;
    case GDK_KEY_End: show_sheet(view, static_cast<std::ptrdiff_t>(view.pages.size()) - 1); return TRUE;
    default: return FALSE;
  }
}

// Every smooth-scroll event moves one sheet, whatever the size of its delta.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto& view = *static_cast<PreviewWindow*>(data);
  if (event->direction == GDK_SCROLL_UP) step(view, -1);
  if (event->direction == GDK_SCROLL_DOWN) step(view, 1);
  if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) step(view, event->delta_y < 0 ? -1 : 1);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* view = static_cast<PreviewWindow*>(data);
  GtkPrintOperationPreview* preview = view->preview;
  // on_ready was connected to the preview with this view as its data; disconnecting it first means
  // a later "ready" cannot reach freed memory.
  g_signal_handlers_disconnect_by_data(preview, view);
  // `pages` is the narrowed list, if "ready" came.
  if (view->closed) view->closed(view->print, view->pages);
  // Ends the operation: its `done` comes from here.
  gtk_print_operation_preview_end_preview(preview);
  delete view;
}

// The swapped connection passes the view as the callback's only argument, which is why the lambdas
// below take PreviewWindow*.
GtkWidget* icon_button(const char* icon, GCallback clicked, PreviewWindow* view) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  g_signal_connect_swapped(button, "clicked", clicked, view);
  return button;
}

}  // namespace

void open_print_preview_window(GtkPrintOperationPreview* preview, PopplerDocument* document, const std::string& title,
                               GtkWindow* parent, PreviewClosed closed) {
  auto* view = new PreviewWindow;
  view->closed = std::move(closed);
  view->preview = GTK_PRINT_OPERATION_PREVIEW(g_object_ref(preview));
  view->document = POPPLER_DOCUMENT(g_object_ref(document));
  const int count = poppler_document_get_n_pages(document);
  // Every page at first, so that the preview can be browsed before "ready" arrives.
  for (int page = 0; page < count; ++page) view->pages.push_back(page);

  view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(view->window), title.c_str());
  gtk_window_set_role(GTK_WINDOW(view->window), kPrintPreviewRole);
  gtk_window_set_default_size(GTK_WINDOW(view->window), 720, 860);
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(view->window), parent);
    gtk_window_set_position(GTK_WINDOW(view->window), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  // The shown document must stay as it is while its preview is open.
  gtk_window_set_modal(GTK_WINDOW(view->window), TRUE);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 6);
  // The unary plus turns a lambda without captures into the plain function pointer that G_CALLBACK
  // needs.
  view->previous = icon_button("go-previous-symbolic", G_CALLBACK(+[](PreviewWindow* v) { step(*v, -1); }), view);
  view->next = icon_button("go-next-symbolic", G_CALLBACK(+[](PreviewWindow* v) { step(*v, 1); }), view);
  view->position = gtk_label_new("");
  GtkWidget* close = icon_button("window-close-symbolic",
                                 G_CALLBACK(+[](PreviewWindow* v) { gtk_widget_destroy(v->window); }), view);
  gtk_box_pack_start(GTK_BOX(bar), view->previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), view->position, FALSE, FALSE, 6);
  gtk_box_pack_start(GTK_BOX(bar), view->next, FALSE, FALSE, 0);
  // GTK's own word, as in its print dialog this window came from.
  GtkWidget* print = gtk_button_new_with_mnemonic(g_dgettext("gtk30", "_Print"));
  gtk_style_context_add_class(gtk_widget_get_style_context(print), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect_swapped(print, "clicked", G_CALLBACK(+[](PreviewWindow* v) {
                             v->print = true;
                             gtk_widget_destroy(v->window);
                           }), view);
  gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), print, FALSE, FALSE, 6);

  view->area = gtk_drawing_area_new();
  gtk_widget_set_hexpand(view->area, TRUE);
  gtk_widget_set_vexpand(view->area, TRUE);
  // Without these masks the area gets no scroll events; the smooth mask covers devices that report
  // GDK_SCROLL_SMOOTH.
  gtk_widget_add_events(view->area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), view->area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(view->window), column);

  g_signal_connect(view->area, "draw", G_CALLBACK(on_draw), view);
  g_signal_connect(view->area, "scroll-event", G_CALLBACK(on_scroll), view);
  // The handler is on the window, so the keys work whichever child has the focus.
  g_signal_connect(view->window, "key-press-event", G_CALLBACK(on_key), view);
  g_signal_connect(view->window, "destroy", G_CALLBACK(on_destroy), view);
  g_signal_connect(preview, "ready", G_CALLBACK(on_ready), view);
  // Sets the counter and the buttons before the window is first shown.
  update_controls(*view);
  gtk_widget_show_all(view->window);
}

}  // namespace tarvix::linux_platform
