// Where a link of the document zone may lead: the program's own pages and the shown document stay
// in place, web and mail links go to the desktop's default program, links to PDF files open as
// documents, anything else is refused with a notice. Pages never get a new window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/web_view.h"

namespace tarvix::shell {

enum class LinkClass : std::uint8_t { Allow = 0, External = 1, LocalPdf = 2, Blocked = 3 };

struct LinkTarget {
  LinkClass kind = LinkClass::Blocked;
  std::filesystem::path path;  // set for LocalPdf
  bool operator==(const LinkTarget&) const = default;
};

// Set (with any value, empty included) to open no external program.
inline constexpr const char* kNoBrowserVariable = "TARVIX_SANS_NAVIGATEUR";
// A blocked URL is shown cut to this many characters.
inline constexpr std::size_t kShownLinkCharacters = 200;

// The local path of a `file:` URL (no host or "localhost", escapes decoded); nothing when the URL
// names no local path.
std::optional<std::filesystem::path> file_url_path(std::string_view url);

// `url` as the web engine spells it, `shown` the shown document's URL without fragment (if any),
// `own_origin` the program's own "scheme://host".
LinkTarget classify_link(std::string_view url, const std::optional<std::string>& shown, std::string_view own_origin);

// The navigation hook of `document`: true lets the navigation proceed; any other class is
// cancelled and handled on the main loop.
bool on_document_navigation(App& app, const platform::NavigationRequest& request);
// What a cancelled link leads to. External programs start only for a link the user followed.
void handle_blocked_link(App& app, const std::string& url, const LinkTarget& target, bool user_gesture);
// The new-window hook: no window is created; the link is handled on the main loop.
void on_new_window_request(App& app, const platform::NavigationRequest& request);
void handle_new_window_link(App& app, const std::string& url, bool user_gesture);

// The blocked link's notice text: `link_blocked` with "{lien}" replaced by the URL's first
// characters.
std::string blocked_link_text(std::string_view url);

// Hooks both into web view `document` of window `main`.
void install_link_policy(App& app);

}  // namespace tarvix::shell
