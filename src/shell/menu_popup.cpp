/*
 * Reads a popup menu from a command's JSON body and shows it through the platform's popup menus,
 * replying with the chosen id or JSON null. `read_menu_popup` checks the whole request before
 * anything is shown: items nest at most `kMaxMenuDepth` levels, and the whole tree holds at most
 * `kMaxMenuItems` items. Texts and ids must be UTF-8 strings within `kMaxMenuText` bytes, and the
 * anchor rectangle must have finite coordinates, which are rounded. `run_menu_popup` replies with
 * an error when the shell has no popup menus, when the body is not valid JSON or fails the checks,
 * and when the popup cannot be shown.
 */
#include "shell/menu_popup.h"

#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace tarvix::shell {

namespace {

// Bounds every coordinate (x and y on both sides, width and height from 0), so the rounded values
// fit the int32 and uint32 casts.
constexpr double kMaxCoordinate = 1 << 20;

// The limit is in bytes and is checked before the UTF-8 check; a missing key and a non-string
// value give the same message.
Result<std::string, std::string> read_text(const Json& item, std::string_view key, std::size_t limit) {
  auto found = item.find(key);
  if (found == item.end() || !found->is_string()) return fail("`" + std::string(key) + "` must be a string");
  const std::string& text = found->get_ref<const std::string&>();
  if (text.size() > limit) return fail("`" + std::string(key) + "` is too long");
  if (!is_valid_utf8(text)) return fail("`" + std::string(key) + "` is not UTF-8");
  return text;
}

// `count` is shared by reference across the whole tree, so the limit applies to all items
// together, not to each level. The top list is depth 0, and a submenu is accepted only while depth
// + 1 < kMaxMenuDepth, which allows kMaxMenuDepth levels in all.
Result<std::vector<platform::MenuItem>, std::string> read_items(const Json& list, std::size_t depth,
                                                                std::size_t& count) {
  if (!list.is_array() || list.empty()) return fail(std::string("`items` must be a non-empty array"));
  std::vector<platform::MenuItem> items;
  for (const Json& entry : list) {
    if (++count > kMaxMenuItems) return fail(std::string("too many menu items"));
    if (!entry.is_object()) return fail(std::string("a menu item must be an object"));
    platform::MenuItem item;
    auto text = read_text(entry, "text", kMaxMenuText);
    if (!text.ok()) return fail(text.error());
    item.text = std::move(text.value());
    // An entry with "items" is a submenu, and its "id" and "checked" are never read. An entry
    // without it is a leaf and must have an id. An empty nested array fails.
    if (auto nested = entry.find("items"); nested != entry.end()) {
      if (depth + 1 >= kMaxMenuDepth) return fail(std::string("menus nest too deep"));
      auto children = read_items(*nested, depth + 1, count);
      if (!children.ok()) return fail(children.error());
      item.items = std::move(children.value());
    } else {
      auto id = read_text(entry, "id", kMaxMenuText);
      if (!id.ok()) return fail(id.error());
      item.id = std::move(id.value());
      if (auto checked = entry.find("checked"); checked != entry.end()) {
        if (!checked->is_boolean()) return fail(std::string("`checked` must be a boolean"));
        item.checked = checked->get<bool>();
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Rounds only after the range check; std::round rounds halves away from zero, so 12.5 gives 13 and
// -12.5 gives -13.
Result<double, std::string> read_coordinate(const Json& at, std::string_view key, double low) {
  auto found = at.find(key);
  if (found == at.end() || !found->is_number()) return fail("`at." + std::string(key) + "` must be a number");
  const double value = found->get<double>();
  if (!std::isfinite(value) || value < low || value > kMaxCoordinate) {
    return fail("`at." + std::string(key) + "` is out of range");
  }
  return std::round(value);
}

}  // namespace

// The items are read before `at`. All four coordinates are read first, and the reported error is
// the first failure in the order x, y, width, height. `rtl` is optional and keeps MenuPopup's
// default when absent.
Result<platform::MenuPopup, std::string> read_menu_popup(const Json& args) {
  if (!args.is_object()) return fail(std::string("arguments must be an object"));
  platform::MenuPopup menu;
  auto items_entry = args.find("items");
  if (items_entry == args.end()) return fail(std::string("`items` is missing"));
  std::size_t count = 0;
  auto items = read_items(*items_entry, 0, count);
  if (!items.ok()) return fail(items.error());
  menu.items = std::move(items.value());

  auto at = args.find("at");
  if (at == args.end() || !at->is_object()) return fail(std::string("`at` must be an object"));
  auto x = read_coordinate(*at, "x", -kMaxCoordinate);
  auto y = read_coordinate(*at, "y", -kMaxCoordinate);
  auto width = read_coordinate(*at, "width", 0);
  auto height = read_coordinate(*at, "height", 0);
  for (const auto* part : {&x, &y, &width, &height}) {
    if (!part->ok()) return fail(part->error());
  }
  menu.anchor = {static_cast<std::int32_t>(x.value()), static_cast<std::int32_t>(y.value())};
  menu.anchor_size = {static_cast<std::uint32_t>(width.value()), static_cast<std::uint32_t>(height.value())};
  if (auto rtl = args.find("rtl"); rtl != args.end()) {
    if (!rtl->is_boolean()) return fail(std::string("`rtl` must be a boolean"));
    menu.right_to_left = rtl->get<bool>();
  }
  return menu;
}

// A shell that does not derive from PopupMenuSource, or that has no popup menus, gets an error
// reply rather than a menu.
void run_menu_popup(App& app, platform::CommandCall& call) {
  auto source = dynamic_cast<platform::PopupMenuSource*>(&app.shell);
  platform::PopupMenus* menus = source ? source->popup_menus() : nullptr;
  if (!menus) {
    call.responder->reply_error(call.name + " is not supported on this platform");
    return;
  }
  const auto args = parse_json(std::string_view(reinterpret_cast<const char*>(call.body.data()), call.body.size()));
  auto menu = args ? read_menu_popup(*args) : Result<platform::MenuPopup, std::string>(fail(std::string("arguments are not JSON")));
  if (!menu.ok()) {
    call.responder->reply_error("invalid args for command " + call.name + ": " + menu.error());
    return;
  }
  // The menu goes to the caller's window, whatever the body said.
  menu.value().window_label = call.caller.window_label;
  auto responder = call.responder;
  // The choice comes through the callback, which holds its own copy of the responder: the chosen
  // id, or JSON null when nothing was chosen.
  const bool shown = menus->popup(menu.value(), [responder](std::optional<std::string> chosen) {
    responder->reply_json(to_json_text(chosen ? Json(*chosen) : Json()));
  });
  if (!shown) responder->reply_error("window not found: " + call.caller.window_label);
}

}  // namespace tarvix::shell
