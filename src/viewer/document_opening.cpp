#include "viewer/document_opening.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/hex_digits.h"
#include "files/file_path.h"
#include "files/pdf_file_check.h"
#include "files/reader_link.h"
#include "config/identity_values.h"
#include "base/decimal_text.h"
#include "base/utf8.h"
#include "reading/memory.h"
#include "app/document_loading.h"
#include "app/view_mode.h"
#include "app/main_window.h"
#include "tabs/tab_list.h"
#include "viewer/print_preview.h"

namespace tarvix::viewer {

namespace {

std::mutex shown_url_mutex;
std::optional<std::string> shown_url;

// Kept as they are: letters, digits and the marks that no URL parser rewrites in a path. Every other
// byte is escaped, so that the engine reports back exactly the URL it was given: a backslash would
// become a slash, and parsers disagree on escaping "^" or "|".
bool keep_in_segment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

std::string percent_encode_segment(std::string_view segment) {
  std::string encoded;
  for (unsigned char c : segment) {
    if (keep_in_segment(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += '%';
      append_hex_byte(encoded, c);
    }
  }
  return encoded;
}

// Percentage with one decimal, halves away from zero, shortest form.
std::string zoom_percent(double zoom) {
  const double tenths = std::round(zoom * 1000.0);
  return fixed_decimals(tenths / 10.0, std::fmod(tenths, 10.0) == 0.0 ? 0 : 1);
}

void post_show_document(App& app, const std::filesystem::path& path) {
  app.post_to_main_loop([&app, path] { show_document(app, path); });
}

platform::WebView* document_view(App& app) {
  platform::Window* window = app.shell.window("main");
  return window ? window->web_view("document") : nullptr;
}

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

// Main thread, before the navigation: compares with the page the view shows.
void tell_bar_if_loading(App& app, const std::string& target) {
  platform::WebView* view = document_view(app);
  if (view && navigation_loads_page(view->url(), target)) tell_bar_document_loading(app, true);
}

}  // namespace

std::optional<std::string> file_url(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string url = "file://";
  // The engine removes "." and ".." segments itself; so does the reported URL.
  for (const auto& component : path.lexically_normal().relative_path()) {
    const std::string segment = component.native();
    // Escaped bytes that are not UTF-8 end the engine's web process at once, whatever the file.
    if (!is_valid_utf8(segment)) return std::nullopt;
    url += "/" + percent_encode_segment(segment);
  }
  if (url == "file://") url += "/";
  return url;
}

std::string position_fragment(std::uint32_t page, std::optional<double> zoom) {
  std::string fragment;
  if (page >= 2) fragment = "page=" + std::to_string(page);
  if (zoom) fragment += (fragment.empty() ? "" : "&") + std::string("zoom=") + zoom_percent(*zoom);
  return fragment;
}

std::shared_ptr<PendingContinuation> start_capture_timer(App& app, std::shared_ptr<PendingContinuation> slot) {
  const platform::TimerId timer = app.shell.post_after(kCaptureTimeout, [slot] { slot->run(); });
  return std::make_shared<PendingContinuation>([&app, slot, timer] {
    app.shell.cancel_timer(timer);
    slot->run();
  });
}

std::optional<std::string> shown_document_url() {
  std::lock_guard lock(shown_url_mutex);
  return shown_url;
}

void open_document(App& app, const std::filesystem::path& path) {
  after_position_capture(app, [&app, path] { post_show_document(app, path); });
}

void after_position_capture(App& app, std::function<void()> next) {
  auto slot = std::make_shared<PendingContinuation>(std::move(next));
  const bool has_view = app.shell.window("main") != nullptr;
  std::optional<reading::ViewerSession> session;
  if (app.memory) session = app.memory->session();
  const bool reading = current_view_mode(app.state) == ViewMode::Reading;
  const bool capture = reading && !app.print_preview_open();
  if (!has_view || !capture || !session || !session->shown_path) {
    slot->run();
    return;
  }
  slot = start_capture_timer(app, slot);
  if (app.capture_viewer_position) {
    app.post_to_main_loop([&app, slot, generation = session->generation, id = session->devtools_session] {
      app.capture_viewer_position(slot, generation, id);
    });
  }
}

void show_document(App& app, const std::filesystem::path& path) {
  if (!document_view(app)) return;
  if (app.print_preview_open()) {
    defer_document_until_print_ends(app, path);
    return;
  }
  app.state.requested_load.set(RequestedLoad{Clock::now(), EditorKind::None});
  if (auto shown = show_in_reader(app, path); !shown.ok()) {
    files::report_file_error(app, shown.error());
    return;
  }
  app.tabs.tab_list.with([&](tabs::TabList& list) { tabs::activate_tab_for_path(list, path.string()); });
  app.state.current_document.set(path);
  app.state.bump_revision();
  app.push_ui_state();
}

std::optional<std::string> reader_url(const std::filesystem::path& path) {
  if (auto url = file_url(path)) return url;
  if (!path.is_absolute()) return std::nullopt;
  // A name that is not UTF-8 (Latin-1 from an old archive) is a valid path all the same: the engine
  // reads it through a link whose path is UTF-8.
  auto link = files::reader_link(files::reader_links_folder(config::generated::kIdentifier), path);
  return link ? file_url(*link) : std::nullopt;
}

Result<Done, files::FileError> show_in_reader(App& app, const std::filesystem::path& path) {
  if (auto checked = files::check_pdf_file(path); !checked.ok()) return fail(checked.error());
  auto url = reader_url(path);
  if (!url) return fail(files::FileError{files::FileErrorKind::InvalidPath, path});
  {
    std::lock_guard lock(shown_url_mutex);
    shown_url = *url;
  }
  reading::RestoreTargets targets;
  if (app.memory) targets = app.memory->begin_document(path.string());
  const std::string fragment = position_fragment(targets.page, targets.zoom);
  const std::string target = fragment.empty() ? *url : *url + "#" + fragment;

  // The bar hears of the load ahead of the state that names the document, which the caller sends
  // next: at once on the main thread, where that state is not posted, else ahead of it in the post.
  const bool told_now = app.shell.on_main_thread();
  if (told_now) tell_bar_if_loading(app, target);
  // Web views are touched on the main thread only.
  const bool posted = app.post_to_main_loop([&app, target, path, told_now] {
    platform::WebView* view = document_view(app);
    if (!view) return;
    if (!told_now) tell_bar_if_loading(app, target);
    view->navigate(target);
    if (platform::Window* window = app.shell.window("main")) {
      window->set_title(window_title({files::display_file_name(path)}));
    }
  });
  if (!posted) return fail(files::FileError{files::FileErrorKind::DisplayFailed, path});
  return Done{};
}

bool navigation_loads_page(std::string_view shown, std::string_view target) {
  if (target.find('#') == std::string_view::npos || shown == target) return true;
  return without_fragment(shown) != without_fragment(target);
}

}  // namespace tarvix::viewer
