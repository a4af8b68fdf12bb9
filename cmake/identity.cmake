# Reads the product identity and the page security policy from config/tarvix.json into a
# generated header, so that one file names the program everywhere.
set(_identity_json "${PROJECT_SOURCE_DIR}/config/tarvix.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_identity_json}")
file(READ "${_identity_json}" _identity)
foreach(_key product_name version identifier package_name description company scheme host)
  string(JSON TARVIX_${_key} GET "${_identity}" ${_key})
endforeach()
string(JSON _csp_count LENGTH "${_identity}" content_security_policy)
math(EXPR _csp_last "${_csp_count} - 1")
set(TARVIX_csp_directives "")
foreach(_i RANGE ${_csp_last})
  string(JSON _name GET "${_identity}" content_security_policy ${_i} 0)
  string(JSON _sources GET "${_identity}" content_security_policy ${_i} 1)
  string(APPEND TARVIX_csp_directives "    {\"${_name}\", \"${_sources}\"},\n")
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/src/config/identity_values.h.in"
               "${PROJECT_BINARY_DIR}/generated/config/identity_values.h" @ONLY)
