/*
 * Assembles the fixed AppContext from the generated identity constants, a parsed version, the page
 * origin, a content security policy and icons read from the asset table. build_app_context calls
 * the other functions in that order. It keeps pointers to the asset and grant tables rather than
 * copies, so both must outlive the context. page_content_security_policy later adds per-page
 * script hashes to the stored policy text.
 */
#include "config/app_context.h"

#include <charconv>

#include "config/asset_table.h"
#include "config/capabilities.h"
#include "config/identity_values.h"

namespace tarvix::config {

namespace {

// Empty text and leading zeros ("01") are refused, and from_chars must consume every byte, so "1x"
// or a value beyond 64 bits fails.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

void append_script_hashes(std::string& policy, const std::vector<std::string>& hashes) {
  const std::string directive = "script-src ";
  std::size_t start = policy.find(directive);
  // Nothing changes when the policy has no "script-src " directive or there are no hashes. The
  // trailing space keeps "script-src-elem" from matching.
  if (start == std::string::npos || hashes.empty()) return;
  std::size_t end = policy.find(';', start);
  if (end == std::string::npos) end = policy.size();
  std::string extra;
  for (const auto& hash : hashes) extra += " " + hash;
  // The hashes go at the end of the directive's sources, before its ';' or at the end of the text:
  // "script-src 'self'; img-src" becomes "script-src 'self' H1 H2; img-src".
  policy.insert(end, extra);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part is cut off first and the pre-release second, so "1.5.0-beta.1+abc" gives build
  // "abc" and pre-release "beta.1", leaving "1.5.0". A '-' inside the build part stays in the
  // build.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (version.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

PackageIdentity package_identity() {
  using namespace generated;
  return PackageIdentity{std::string(kProductName), std::string(kVersion),     std::string(kIdentifier),
                         std::string(kPackageName), std::string(kDescription), std::string(kCompany)};
}

std::string own_origin() {
  return std::string(generated::kScheme) + "://" + std::string(generated::kHost);
}

std::string content_security_policy(std::string_view ipc_origin) {
  std::string policy;
  for (const auto& [name, sources] : generated::kCspDirectives) {
    if (!policy.empty()) policy += "; ";
    std::string text(sources);
    // Only the first "{ipc_origin}" in a directive's sources is replaced; 12 is that placeholder's
    // length.
    if (auto at = text.find("{ipc_origin}"); at != std::string::npos) text.replace(at, 12, ipc_origin);
    policy += std::string(name) + " " + text;
  }
  return policy;
}

std::string page_content_security_policy(const AppContext& context, std::string_view path) {
  std::string policy = context.content_security_policy;
  if (context.assets) append_script_hashes(policy, context.assets->script_hashes(path));
  return policy;
}

std::optional<AppContext> build_app_context(const AssetTable& assets) {
  AppContext context;
  context.identity = package_identity();
  auto version = parse_semantic_version(context.identity.version);
  if (!version) return std::nullopt;
  context.version = *version;
  context.own_origin = own_origin();
  // Commands travel to the pages' own origin, so it is also the IPC endpoint.
  context.content_security_policy = content_security_policy(context.own_origin);
  // An icon missing from the table is skipped, so the list can be empty.
  for (const char* path : {"/logo.png", "/logo-barre.png"}) {
    if (auto png = assets.get(path)) context.window_icon_png.push_back(std::move(*png));
  }
  context.assets = &assets;
  context.grants = &command_grants();
  return context;
}

}  // namespace tarvix::config
