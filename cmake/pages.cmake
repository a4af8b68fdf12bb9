# The web assets folder: our pages bundled from dist/ plus the PDF.js viewer tree, built by node.
# Exports TARVIX_PAGES_DIR (the folder) and TARVIX_PAGES_STAMP (touched after each full build).

set(TARVIX_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
set(TARVIX_PAGES_STAMP ${CMAKE_BINARY_DIR}/pages.stamp)

set(_tarvix_pages_root ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH _tarvix_pages_root)
set(_tarvix_lock ${_tarvix_pages_root}/package-lock.json)
# npm rewrites this file on every install, so its age says whether node_modules matches the lock.
# Shared by all build folders of the tree: one npm ci serves them all.
set(_tarvix_installed ${_tarvix_pages_root}/node_modules/.package-lock.json)

file(GLOB_RECURSE _tarvix_page_sources CONFIGURE_DEPENDS ${_tarvix_pages_root}/dist/*)

add_custom_command(
  OUTPUT ${_tarvix_installed}
  COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${_tarvix_installed}
  DEPENDS ${_tarvix_lock}
  WORKING_DIRECTORY ${_tarvix_pages_root}
  COMMENT "Installing the page build tools (npm ci)"
  VERBATIM)

add_custom_command(
  OUTPUT ${TARVIX_PAGES_STAMP}
  COMMAND ${NODE} tools/build-pages.mjs ${TARVIX_PAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARVIX_PAGES_STAMP}
  DEPENDS ${_tarvix_page_sources}
          ${_tarvix_lock}
          ${_tarvix_installed}
          ${_tarvix_pages_root}/tools/build-pages.mjs
          ${_tarvix_pages_root}/tools/pdfjs-tree.mjs
  WORKING_DIRECTORY ${_tarvix_pages_root}
  COMMENT "Building the web pages and the PDF.js tree"
  VERBATIM)

add_custom_target(tarvix_pages ALL DEPENDS ${TARVIX_PAGES_STAMP})
