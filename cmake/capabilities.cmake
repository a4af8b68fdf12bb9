# The command grant table: tools/gen-capabilities.mjs resolves config/capabilities.json against
# the permission manifests at build time and fails the build when the counts drift.
include_guard(GLOBAL)

set(_tarvix_capability "${PROJECT_SOURCE_DIR}/config/capabilities.json")
set(_tarvix_permissions_dir "${PROJECT_SOURCE_DIR}/config/permissions")
set(_tarvix_manifests "")
foreach(_manifest core core-app core-event core-image core-menu core-path core-resources core-tray
                  core-webview core-window)
  list(APPEND _tarvix_manifests "${_tarvix_permissions_dir}/${_manifest}.json")
endforeach()
set(_tarvix_grants_cpp "${PROJECT_BINARY_DIR}/generated/capabilities/command_grants.cpp")

add_custom_command(
  OUTPUT "${_tarvix_grants_cpp}"
  COMMAND "${NODE}" "${PROJECT_SOURCE_DIR}/tools/gen-capabilities.mjs" "${_tarvix_capability}"
          "${_tarvix_permissions_dir}" "${_tarvix_grants_cpp}"
          --expect-commands=96 --expect-grants=97
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen-capabilities.mjs" "${_tarvix_capability}"
          ${_tarvix_manifests}
  COMMENT "Resolving the capability into the command grant table"
  VERBATIM)

add_custom_target(tarvix_command_grants DEPENDS "${_tarvix_grants_cpp}")
add_dependencies(tarvix_core tarvix_command_grants)
target_sources(tarvix_core PRIVATE "${_tarvix_grants_cpp}")
