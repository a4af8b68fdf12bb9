// AppContext: the program's fixed configuration: identity, version, the pages' security policy,
// the window icon, and the asset and capability tables. Built once before the event loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::config {

class AssetTable;
class CommandGrantTable;

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// "1.5.0", "1.5.0-beta.1+abc": three numbers, an optional pre-release and build part.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string company;
};

struct AppContext {
  PackageIdentity identity;
  SemanticVersion version;
  std::string own_origin;               // "tarvix-app://localhost"
  std::string content_security_policy;  // without script hashes
  std::vector<std::vector<std::uint8_t>> window_icon_png;  // the icon's images, largest first
  const AssetTable* assets = nullptr;
  const CommandGrantTable* grants = nullptr;
};

PackageIdentity package_identity();
std::string own_origin();
// The policy text, directives in order, separated by "; ".
std::string content_security_policy(std::string_view ipc_origin);
// The policy of one served HTML page: the script hashes join `script-src`.
std::string page_content_security_policy(const AppContext& context, std::string_view path);

// Fails only when the fixed version text does not parse.
std::optional<AppContext> build_app_context(const AssetTable& assets);

}  // namespace tarvix::config
