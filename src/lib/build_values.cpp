/*
 * Fills the platform's ProgramValues from the build's configuration and the shell's page protocol.
 * The three lambdas capture nothing and only forward to shell and config functions, so the
 * platform can call them without depending on those layers.
 */
#include "lib/build_values.h"

#include "config/app_context.h"
#include "config/asset_table.h"
#include "shell/page_interface.h"

namespace tarvix {

platform::ProgramValues build_program_values() {
  // Read once, so the identifier and the product name come from the same identity value.
  const config::PackageIdentity identity = config::package_identity();
  platform::ProgramValues values;
  values.own_origin = config::own_origin();
  values.identifier = identity.identifier;
  values.product_name = identity.product_name;
  values.command_path_prefix = std::string(shell::kCommandPathPrefix);
  values.body_length_header = std::string(shell::kBodyLengthHeader);
  values.caller_origin = [](std::string_view origin_header, std::string_view referer_header) {
    return shell::caller_origin(origin_header, referer_header);
  };
  values.event_script = [](std::string_view event, std::string_view payload_json) {
    return shell::event_script(event, payload_json);
  };
  values.embedded_asset = [](std::string_view path) { return config::embedded_assets().get(path); };
  return values;
}

}  // namespace tarvix
