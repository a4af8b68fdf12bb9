# The asset table: tools/pack-assets.mjs packs a folder of built pages into Brotli streams, an
# assembler file that embeds them as read-only data, and the index with its perfect hash.
include_guard(GLOBAL)

# tarvix_pack_assets(<out_var> PAGES_DIR <dir> OUTPUT_DIR <dir> NAME <function> [DEPENDS ...])
# Adds the command that generates <NAME>.cpp, <NAME>.S and <NAME>.bin; <out_var> receives the
# two files to compile. <NAME> becomes `const AssetTable& tarvix::config::<NAME>()`.
function(tarvix_pack_assets out_var)
  cmake_parse_arguments(ARG "" "PAGES_DIR;OUTPUT_DIR;NAME" "DEPENDS" ${ARGN})
  set(tool "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/pack-assets.mjs")
  cmake_path(NORMAL_PATH tool)
  set(cpp "${ARG_OUTPUT_DIR}/${ARG_NAME}.cpp")
  set(asm "${ARG_OUTPUT_DIR}/${ARG_NAME}.S")
  set(blob "${ARG_OUTPUT_DIR}/${ARG_NAME}.bin")
  add_custom_command(
    OUTPUT "${cpp}" "${asm}" "${blob}"
    COMMAND "${NODE}" "${tool}" "${ARG_PAGES_DIR}" "${cpp}" "${asm}" "${blob}"
            "--name=${ARG_NAME}"
    DEPENDS "${tool}" ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_PAGES_DIR} into the asset table ${ARG_NAME}"
    VERBATIM)
  set(${out_var} "${cpp}" "${asm}" PARENT_SCOPE)
endfunction()

# Until the pages build provides its folder, the core embeds the small fixture site.
if(DEFINED TARVIX_PAGES_DIR)
  set(_tarvix_pages_dir "${TARVIX_PAGES_DIR}")
  set(_tarvix_pages_depends "${TARVIX_PAGES_STAMP}")
else()
  set(_tarvix_pages_dir "${PROJECT_SOURCE_DIR}/tests/fixtures/assets")
  file(GLOB_RECURSE _tarvix_pages_depends CONFIGURE_DEPENDS "${_tarvix_pages_dir}/*")
endif()
set_property(GLOBAL PROPERTY TARVIX_EMBEDDED_PAGES_DIR "${_tarvix_pages_dir}")

tarvix_pack_assets(_tarvix_embedded_sources
  PAGES_DIR "${_tarvix_pages_dir}"
  OUTPUT_DIR "${PROJECT_BINARY_DIR}/generated/assets"
  NAME embedded_assets
  DEPENDS ${_tarvix_pages_depends})

# tarvix_core is defined in another folder, which cannot see this folder's custom commands:
# a target here runs the command, and the core compiles the files it leaves behind.
add_custom_target(tarvix_asset_table DEPENDS ${_tarvix_embedded_sources})
if(TARGET tarvix_pages)
  add_dependencies(tarvix_asset_table tarvix_pages)
endif()
add_dependencies(tarvix_core tarvix_asset_table)
target_sources(tarvix_core PRIVATE ${_tarvix_embedded_sources})
list(FILTER _tarvix_embedded_sources INCLUDE REGEX "\\.S$")
set_source_files_properties(${_tarvix_embedded_sources} TARGET_DIRECTORY tarvix_core
  PROPERTIES OBJECT_DEPENDS "${PROJECT_BINARY_DIR}/generated/assets/embedded_assets.bin")
