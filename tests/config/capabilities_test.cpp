/*
 * Pins the command grant table used by the main window's pages and the permission manifests it is
 * built from. The tests check allows() for calls that must pass and calls that must be refused,
 * the command and grant counts, and each service's command list. They also cross-check the JSON
 * manifests under config/permissions against that table. label_matches has its own glob cases, and
 * a small hand-built CommandGrantTable shows matching on both window and web-view patterns. The
 * GrantGenerator fixture runs tools/gen-capabilities.mjs through node on scratch manifests and
 * expects a non-zero exit for anything it cannot resolve or for counts that differ from its flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "config/capabilities.h"

namespace {

namespace fs = std::filesystem;
using tarvix::config::Caller;
using tarvix::config::command_grants;

const fs::path kPermissionsDir = fs::path(TARVIX_SOURCE_DIR) / "config/permissions";

// The two callers differ only in their second field. Every grant in the table names no web-view
// pattern (checked below), so both callers are expected to get the same answers.
const Caller kBarPage{"main", "chrome", true};
const Caller kHomePage{"main", "document", true};

// Parses a whole file as JSON. A file that cannot be opened or holds bad JSON makes nlohmann::json
// throw, which fails the calling test.
nlohmann::json read_json(const fs::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

// Returns one service's command names in table order, with the "plugin:<service>|" prefix removed,
// so "plugin:window|close" gives "close". The trailing "|" in the prefix keeps "window" from also
// collecting the "window-state" commands.
std::vector<std::string> granted_commands_of(std::string_view service) {
  const std::string prefix = "plugin:" + std::string(service) + "|";
  std::vector<std::string> commands;
  for (const auto& entry : command_grants().entries()) {
    if (entry.command.starts_with(prefix)) {
      commands.emplace_back(entry.command.substr(prefix.size()));
    }
  }
  return commands;
}

// A call is expected to pass only when the window label is exactly "main" and the third field is
// true. The cases vary each part alone: a command outside the table, one without its "plugin:"
// prefix, a change of case and the empty string are all refused.
TEST(CommandGrants, CallsOfTheMainWindowPages) {
  struct Case {
    const char* name;
    const char* command;
    Caller caller;
    bool allowed;
  };
  const Case cases[] = {
      {"close from the bar", "plugin:window|close", kBarPage, true},
      {"close from the home page", "plugin:window|close", kHomePage, true},
      {"minimize", "plugin:window|minimize", kBarPage, true},
      {"toggle maximize", "plugin:window|toggle_maximize", kBarPage, true},
      {"internal toggle maximize", "plugin:window|internal_toggle_maximize", kBarPage, true},
      {"start dragging", "plugin:window|start_dragging", kBarPage, true},
      {"menu", "plugin:menu|popup", kBarPage, true},
      {"event", "plugin:event|listen", kHomePage, true},
      {"framework version", "plugin:app|framework_version", kBarPage, true},
      {"resources close", "plugin:resources|close", kBarPage, true},
      {"set_size", "plugin:window|set_size", kBarPage, false},
      {"set_title", "plugin:window|set_title", kBarPage, false},
      {"set_fullscreen", "plugin:window|set_fullscreen", kBarPage, false},
      {"maximize", "plugin:window|maximize", kBarPage, false},
      {"hide", "plugin:window|hide", kBarPage, false},
      {"show", "plugin:window|show", kBarPage, false},
      {"create", "plugin:window|create", kBarPage, false},
      {"destroy", "plugin:window|destroy", kBarPage, false},
      {"create_webview", "plugin:webview|create_webview", kBarPage, false},
      {"print", "plugin:webview|print", kHomePage, false},
      {"reparent", "plugin:webview|reparent", kBarPage, false},
      {"set_webview_position", "plugin:webview|set_webview_position", kBarPage, false},
      {"set_webview_size", "plugin:webview|set_webview_size", kBarPage, false},
      {"webview_close", "plugin:webview|webview_close", kBarPage, false},
      {"exit", "plugin:app|exit", kBarPage, false},
      {"app_hide", "plugin:app|app_hide", kBarPage, false},
      {"app_show", "plugin:app|app_show", kBarPage, false},
      {"set_app_theme", "plugin:app|set_app_theme", kBarPage, false},
      {"dialog open", "plugin:dialog|open", kBarPage, false},
      {"dialog save", "plugin:dialog|save", kBarPage, false},
      {"dialog message", "plugin:dialog|message", kBarPage, false},
      {"dialog ask", "plugin:dialog|ask", kBarPage, false},
      {"dialog confirm", "plugin:dialog|confirm", kBarPage, false},
      {"opener open_url", "plugin:opener|open_url", kBarPage, false},
      {"opener open_path", "plugin:opener|open_path", kBarPage, false},
      {"opener reveal", "plugin:opener|reveal_item_in_dir", kBarPage, false},
      {"window-state save", "plugin:window-state|save_window_state", kBarPage, false},
      {"window-state restore", "plugin:window-state|restore_state", kBarPage, false},
      {"window-state filename", "plugin:window-state|filename", kBarPage, false},
      {"foreign origin, granted command", "plugin:window|close", Caller{"main", "document", false}, false},
      {"foreign origin, query", "plugin:app|version", Caller{"main", "chrome", false}, false},
      {"other window", "plugin:window|close", Caller{"second", "chrome", true}, false},
      {"window label longer", "plugin:window|close", Caller{"main2", "chrome", true}, false},
      {"window label in capitals", "plugin:window|close", Caller{"MAIN", "chrome", true}, false},
      {"no window label", "plugin:window|close", Caller{"", "chrome", true}, false},
      {"unknown command", "plugin:window|launch_rockets", kBarPage, false},
      {"command name without plugin prefix", "window|close", kBarPage, false},
      {"command in capitals", "plugin:window|CLOSE", kBarPage, false},
      {"empty command", "", kBarPage, false},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT line, so the trace is what names the failing case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(command_grants().allows(c.command, c.caller), c.allowed);
  }
}

// If every one of the 96 commands carries at least one grant, a total of 97 leaves room for
// exactly one command with two grants, which is the internal_toggle_maximize entry checked below.
TEST(CommandGrants, CountsAndInternalToggleMaximizeHasTwoGrants) {
  EXPECT_EQ(command_grants().command_count(), 96u);
  EXPECT_EQ(command_grants().grant_count(), 97u);
  EXPECT_EQ(command_grants().grants("plugin:window|internal_toggle_maximize").size(), 2u);
  EXPECT_EQ(command_grants().grants("plugin:window|toggle_maximize").size(), 1u);
  EXPECT_TRUE(command_grants().grants("plugin:window|set_size").empty());
  for (const auto& entry : command_grants().entries()) {
    SCOPED_TRACE(std::string(entry.command));
    for (const auto& grant : entry.grants) {
      EXPECT_EQ(grant.context, tarvix::config::ExecutionContext::Local);
      // ASSERT ends this test before window_patterns[0] is read from a vector of the wrong size.
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0], "main");
      EXPECT_TRUE(grant.web_view_patterns.empty());
    }
  }
}

// Each expected list is sorted, so the test also expects the table to hold a service's commands in
// that order. A service with an empty list, such as dialog, must have no entries at all.
TEST(CommandGrants, DefaultSetsResolveToTheirCommands) {
  struct Case {
    const char* service;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"app", {"bundle_type", "framework_version", "identifier", "name", "register_listener",
               "remove_listener", "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
      // The default set plus close, minimize, toggle_maximize and start_dragging.
      {"window", {"activity_name", "available_monitors", "close", "current_monitor",
                  "cursor_position", "get_all_windows", "inner_position", "inner_size",
                  "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize",
                  "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                  "scale_factor", "scene_identifier", "start_dragging", "theme", "title",
                  "toggle_maximize"}},
      {"dialog", {}},
      {"opener", {}},
      {"window-state", {}},
  };
  std::size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(granted_commands_of(c.service), c.commands);
    total += c.commands.size();
  }
  // Because the lists sum to command_count, no table entry can belong to a service outside this
  // list.
  EXPECT_EQ(total, command_grants().command_count());
}

// Both entries share one grant, so a call must match the window pattern "doc-*" and the web-view
// pattern "chrome". "doc-*" matches "doc-1" and also "doc-", where the star takes nothing. A
// "document" web view, a "main" window or a command absent from the table is refused. grant_count
// counts the shared grant once per entry, which gives 2.
TEST(CommandGrants, TableOfItsOwnMatchesWebViewPatterns) {
  using tarvix::config::CommandGrant;
  using tarvix::config::CommandGrants;
  using tarvix::config::CommandGrantTable;
  static constexpr std::string_view windows[] = {"doc-*"};
  static constexpr std::string_view web_views[] = {"chrome"};
  static constexpr CommandGrant grant{tarvix::config::ExecutionContext::Local, windows, web_views};
  static constexpr CommandGrant grants[] = {grant};
  static constexpr CommandGrants entries[] = {{"plugin:a|x", grants}, {"plugin:b|y", grants}};
  const CommandGrantTable table{entries};
  EXPECT_TRUE(table.allows("plugin:a|x", Caller{"doc-1", "chrome", true}));
  EXPECT_TRUE(table.allows("plugin:b|y", Caller{"doc-", "chrome", true}));
  EXPECT_FALSE(table.allows("plugin:b|y", Caller{"doc-1", "document", true}));
  EXPECT_FALSE(table.allows("plugin:a|x", Caller{"main", "chrome", true}));
  EXPECT_FALSE(table.allows("plugin:a|y", Caller{"doc-1", "chrome", true}));
  EXPECT_EQ(table.grant_count(), 2u);
}

// An empty pattern matches only the empty label, "*" matches anything including nothing, and "?"
// needs exactly one character. The last case offers many ways to split thirty letters among the
// stars but has no "b" to end on, so it must come out false.
TEST(LabelPattern, GlobsWithStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},       {"main", "Main", false},      {"main", "main2", false},
      {"main", "mai", false},       {"main", "", false},          {"", "", true},
      {"*", "", true},              {"*", "anything", true},      {"m*", "main", true},
      {"*n", "main", true},         {"m*n", "mn", true},          {"m*n", "main", true},
      {"m*n", "mainx", false},      {"ma?n", "main", true},       {"ma?n", "man", false},
      {"?", "", false},             {"a*b*c", "aXbYc", true},     {"a*b*c", "aXbY", false},
      {"**", "x", true},            {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.label);
    EXPECT_EQ(tarvix::config::label_matches(c.pattern, c.label), c.matches);
  }
}

// The manifests are data the build resolves; this reads them on its own to pin their shape.
TEST(PermissionManifests, EveryCommandHasAnAllowAndADenyPermission) {
  std::set<std::string> identifiers;
  std::size_t permissions = 0;
  for (const auto& item : fs::directory_iterator(kPermissionsDir)) {
    const auto manifest = read_json(item.path());
    const std::string identifier = manifest.at("identifier");
    SCOPED_TRACE(identifier);
    identifiers.insert(identifier);
    // Keyed by permission identifier. Comparing the map's size with the array's size below catches
    // two permissions that share an identifier.
    std::map<std::string, nlohmann::json> by_name;
    for (const auto& permission : manifest.at("permissions")) {
      by_name.emplace(permission.at("identifier").get<std::string>(), permission);
    }
    EXPECT_EQ(by_name.size(), manifest.at("permissions").size());
    // Each manifest adds its named permissions plus one for its default set.
    permissions += by_name.size() + 1;  // the default set counts as one
    for (const auto& command_json : manifest.at("commands")) {
      const std::string command = command_json;
      // Permission names use hyphens where the command has underscores. So "write_all" needs
      // "allow-write-all" and "deny-write-all", and the allow permission must list the command
      // itself.
      std::string stem = command;
      std::replace(stem.begin(), stem.end(), '_', '-');
      ASSERT_TRUE(by_name.contains("allow-" + stem)) << command;
      ASSERT_TRUE(by_name.contains("deny-" + stem)) << command;
      // by_name[...] runs only after both ASSERTs passed, so it reads the existing entry instead
      // of inserting a null one.
      EXPECT_NE(std::find(by_name["allow-" + stem]["allow"].begin(),
                          by_name["allow-" + stem]["allow"].end(), command),
                by_name["allow-" + stem]["allow"].end());
    }
    EXPECT_FALSE(manifest.at("default").at("permissions").empty());
  }
  // directory_iterator gives no fixed order, so identifiers are compared as a set. This also
  // requires the directory to hold exactly these ten manifests.
  const std::set<std::string> expected = {
      "core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
      "core:tray", "core:webview", "core:window"};
  EXPECT_EQ(identifiers, expected);
  EXPECT_EQ(permissions, 202u);
  // core.json is read again by name to pin the size of its default set at nine references.
  const auto core = read_json(kPermissionsDir / "core.json");
  EXPECT_EQ(core.at("default").at("permissions").size(), 9u);
}

// The manifests carry only what the capability grants: every command they name is in the table.
TEST(PermissionManifests, NameOnlyGrantedCommands) {
  std::size_t named = 0;
  for (const auto& item : fs::directory_iterator(kPermissionsDir)) {
    const auto manifest = read_json(item.path());
    SCOPED_TRACE(item.path().filename().string());
    for (const auto& command : manifest.at("commands")) {
      // Joins the manifest's service and command into the table's "plugin:<service>|<command>"
      // form. Each joined name must have at least one grant, and the final count ties the number
      // of manifest commands to the table's size.
      const std::string full = "plugin:" + manifest.at("service").get<std::string>() + "|" + command.get<std::string>();
      EXPECT_FALSE(command_grants().grants(full).empty()) << full;
      ++named;
    }
  }
  EXPECT_EQ(named, command_grants().command_count());
}

// The build step itself: it must refuse every capability or manifest it cannot resolve
// soundly, since a silent failure would leave the pages with a different set of commands.
class GrantGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory under the build tree, named after the test. It is cleared
    // first so files left by an earlier run cannot change the outcome.
    root_ = fs::path(TARVIX_BINARY_DIR) / "tests/config/grant-generator" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "manifests");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes pretty-printed JSON relative to root_ and returns the full path, so the call can be
  // passed straight to run. The parent directory must already exist; SetUp creates manifests for
  // this.
  fs::path write(const fs::path& relative, const nlohmann::json& content) {
    const fs::path file = root_ / relative;
    std::ofstream(file) << content.dump(2);
    return file;
  }

  // Exit status of the generator; the table it wrote is left in out.cpp.
  int run(const fs::path& capability, const fs::path& manifests, const std::string& expect) {
    // TARVIX_SOURCE_DIR must be a string literal here, because it is joined to the neighbouring
    // literals at compile time. Paths are single-quoted so the shell keeps each one as a single
    // argument. expect is appended unquoted so it can carry several flags. stderr is discarded so
    // refusals stay quiet. std::system returns a platform-specific status, so callers compare it
    // only with zero.
    const std::string command = "node '" TARVIX_SOURCE_DIR "/tools/gen-capabilities.mjs' '" +
                                capability.string() + "' '" + manifests.string() + "' '" +
                                (root_ / "out.cpp").string() + "' " + expect + " 2>/dev/null";
    return std::system(command.c_str());
  }

  // Reads the whole generated file; if the generator wrote nothing, the result is empty.
  std::string output() const {
    std::ifstream in(root_ / "out.cpp");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Builds a well-formed manifest whose service equals its identifier. For each command it adds an
  // allow permission and then a deny permission, so the command at index i has them at 2i and
  // 2i+1. For example "write_all" gives "allow-write-all" allowing ["write_all"] and
  // "deny-write-all" denying it.
  static nlohmann::json manifest(const std::string& identifier, const std::vector<std::string>& commands,
                                 const std::vector<std::string>& defaults) {
    nlohmann::json permissions = nlohmann::json::array();
    for (const auto& command : commands) {
      std::string stem = command;
      std::replace(stem.begin(), stem.end(), '_', '-');
      permissions.push_back({{"identifier", "allow-" + stem}, {"allow", {command}}});
      permissions.push_back({{"identifier", "deny-" + stem}, {"deny", {command}}});
    }
    return {{"identifier", identifier},
            {"service", identifier},
            {"commands", commands},
            {"default", {{"permissions", defaults}}},
            {"permissions", permissions}};
  }

  // A capability for the window "main" that lists the given "manifest:permission" references.
  static nlohmann::json capability(const std::vector<std::string>& permissions) {
    return {{"identifier", "main"}, {"windows", {"main"}}, {"permissions", permissions}};
  }

  fs::path root_;
};

// The project's own capability must resolve to 96 commands and 97 grants, the same counts the
// table test expects. Expecting one fewer in either flag must make the generator exit non-zero.
TEST_F(GrantGenerator, ProjectCapabilityResolvesOnlyToTheExpectedCounts) {
  const fs::path capability_file = fs::path(TARVIX_SOURCE_DIR) / "config/capabilities.json";
  struct Case {
    const char* name;
    const char* expect;
    bool succeeds;
  };
  const Case cases[] = {
      {"expected counts", "--expect-commands=96 --expect-grants=97", true},
      {"one command fewer expected", "--expect-commands=95 --expect-grants=97", false},
      {"one grant fewer expected", "--expect-commands=96 --expect-grants=96", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(capability_file, kPermissionsDir, c.expect) == 0, c.succeeds);
  }
}

TEST_F(GrantGenerator, RefusesWhatItCannotResolve) {
  // tool.json stays valid in every case, so each failure comes from the extra manifest or from the
  // capability's own references.
  write("manifests/tool.json", manifest("tool", {"read", "write_all"}, {"allow-read"}));
  struct Case {
    const char* name;
    nlohmann::json extra_manifest;
    std::vector<std::string> permissions;
  };
  auto missing_deny = manifest("broken", {"go"}, {"allow-go"});
  // erase(1) drops "deny-go", the second permission that manifest() builds.
  missing_deny["permissions"].erase(1);
  auto unknown_command = manifest("stray", {"go"}, {"allow-go"});
  // allow-go then also allows "fly", a command the manifest does not declare.
  unknown_command["permissions"][0]["allow"].push_back("fly");
  auto scoped = manifest("scoped", {"go"}, {"allow-go"});
  scoped["permissions"][0]["scope"] = {{"allow", {"$HOME"}}};
  const Case cases[] = {
      {"unknown permission", nullptr, {"tool:allow-teleport"}},
      {"unknown manifest", nullptr, {"other:default"}},
      {"set that includes itself", manifest("loop", {"go"}, {"loop:default"}), {"loop:default"}},
      {"command without its deny permission", missing_deny, {"tool:default"}},
      {"permission naming an unknown command", unknown_command, {"tool:default"}},
      {"scoped permission", scoped, {"tool:default"}},
      {"nothing granted", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's extra manifest is removed first so no case inherits it. A null
    // extra_manifest means the case uses no extra file.
    fs::remove(root_ / "manifests/extra.json");
    if (!c.extra_manifest.is_null()) {
      write("manifests/extra.json", c.extra_manifest);
    }
    // capability.json is rewritten on every pass, and each case must make the generator refuse.
    EXPECT_NE(run(write("capability.json", capability(c.permissions)), root_ / "manifests", ""), 0);
  }
}

TEST_F(GrantGenerator, DenyRemovesACommandAndSharedPermissionsGrantOnce) {
  // tool:default already allows both commands. tool:allow-read and the second tool:default repeat
  // grants, and tool:deny-write-all removes write_all. The expected 1 command and 1 grant show
  // that the repeats are granted only once.
  write("manifests/tool.json", manifest("tool", {"read", "write_all"}, {"allow-read", "allow-write-all"}));
  const fs::path capability_file = write(
      "capability.json",
      capability({"tool:default", "tool:allow-read", "tool:default", "tool:deny-write-all"}));
  ASSERT_EQ(run(capability_file, root_ / "manifests", "--expect-commands=1 --expect-grants=1"), 0);
  const std::string table = output();
  // The generated source is expected to pair the command with a grant array named kGrants1. No
  // trace of write_all may remain in it.
  EXPECT_NE(table.find("\"plugin:tool|read\", kGrants1"), std::string::npos);
  EXPECT_EQ(table.find("write_all"), std::string::npos);
}

}  // namespace
