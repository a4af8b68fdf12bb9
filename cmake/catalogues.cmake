# The language catalogues: validated at build time (a broken catalogue fails the build, never the
# program's start), then compiled into tarvix_core as a generated source.
set(TARVIX_CATALOGUE_CODES en zh hi es ar fr bn pt ru id ur de ja mr vi)
set(TARVIX_CATALOGUE_DIR ${PROJECT_SOURCE_DIR}/dist/locales)
set(TARVIX_CATALOGUE_FILES)
foreach(code IN LISTS TARVIX_CATALOGUE_CODES)
  list(APPEND TARVIX_CATALOGUE_FILES ${TARVIX_CATALOGUE_DIR}/${code}.json)
endforeach()
# The desktop entry and the metainfo take their translations from the same catalogues.
set_property(GLOBAL PROPERTY TARVIX_CATALOGUE_FILES ${TARVIX_CATALOGUE_FILES})

set(TARVIX_CATALOGUE_STAMP ${CMAKE_CURRENT_BINARY_DIR}/catalogues.stamp)
set(TARVIX_CATALOGUE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/catalogues.cpp)

add_custom_command(
  OUTPUT ${TARVIX_CATALOGUE_STAMP}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/validate-catalogues.mjs ${TARVIX_CATALOGUE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARVIX_CATALOGUE_STAMP}
  DEPENDS ${TARVIX_CATALOGUE_FILES} ${PROJECT_SOURCE_DIR}/tools/validate-catalogues.mjs
  COMMENT "Validating the language catalogues"
  VERBATIM)

add_custom_command(
  OUTPUT ${TARVIX_CATALOGUE_SOURCE}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/gen-catalogues.mjs ${TARVIX_CATALOGUE_SOURCE} ${TARVIX_CATALOGUE_FILES}
  DEPENDS ${TARVIX_CATALOGUE_STAMP} ${TARVIX_CATALOGUE_FILES} ${PROJECT_SOURCE_DIR}/tools/gen-catalogues.mjs
  COMMENT "Compiling the language catalogues into C++"
  VERBATIM)

# tarvix_core is made in another folder, so the generating rule reaches it through this target.
add_custom_target(tarvix_catalogues DEPENDS ${TARVIX_CATALOGUE_SOURCE})
add_dependencies(tarvix_core tarvix_catalogues)
target_sources(tarvix_core PRIVATE ${TARVIX_CATALOGUE_SOURCE})
