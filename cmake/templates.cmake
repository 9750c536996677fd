# Writes the two host manifest templates from the build settings: plain ASCII,
# CRLF line ends, four-space indent, no BOM and no final line end.

# The settings go into the templates verbatim, so they must be JSON-safe
# ASCII in the forms the browsers accept.
# Chromium: lower-case letters, digits, underscores and dots, no leading,
# trailing or doubled dot.
if(NOT NATIVE_HOST_NAME MATCHES "^[a-z0-9_]+(\\.[a-z0-9_]+)*$")
  message(FATAL_ERROR "NATIVE_HOST_NAME '${NATIVE_HOST_NAME}' is not a native messaging host name")
endif()
string(REPEAT "[0-9a-fA-F]" 4 _hex4)
string(REPEAT "[0-9a-fA-F]" 8 _hex8)
string(REPEAT "[0-9a-fA-F]" 12 _hex12)
set(_guid "^\\{${_hex8}-${_hex4}-${_hex4}-${_hex4}-${_hex12}\\}$")
set(_email "^[A-Za-z0-9._+-]*@[A-Za-z0-9._-]+$")
foreach(_i RANGE 4)
  list(GET FIREFOX_EXTENSION_IDS ${_i} _id)
  if(_i LESS 3)
    set(_form "${_email}")
  else()
    set(_form "${_guid}")
  endif()
  if(NOT _id MATCHES "${_form}")
    message(FATAL_ERROR "Firefox extension id ${_i} '${_id}': three e-mail-like ids, then two GUIDs in braces")
  endif()
endforeach()

set(_nl "\r\n")
set(_ind "    ")

set(_origins "")
list(LENGTH CHROMIUM_EXTENSION_IDS _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE ${_last})
  list(GET CHROMIUM_EXTENSION_IDS ${_i} _id)
  string(APPEND _origins "${_ind}${_ind}\"chrome-extension://${_id}/\"")
  if(_i LESS _last)
    string(APPEND _origins ",")
  endif()
  string(APPEND _origins "${_nl}")
endforeach()

set(_chromium "{${_nl}")
string(APPEND _chromium "${_ind}\"name\": \"${NATIVE_HOST_NAME}\",${_nl}")
string(APPEND _chromium "${_ind}\"description\": \"Corvanta Native Messaging API Host\",${_nl}")
string(APPEND _chromium "${_ind}\"path\": \"EXE_PATH\",${_nl}")
string(APPEND _chromium "${_ind}\"type\": \"stdio\",${_nl}")
string(APPEND _chromium "${_ind}\"allowed_origins\": [${_nl}${_origins}${_ind}]${_nl}}")

# Firefox: the three e-mail-like ids on one line, the two GUIDs on the next.
list(GET FIREFOX_EXTENSION_IDS 0 _f0)
list(GET FIREFOX_EXTENSION_IDS 1 _f1)
list(GET FIREFOX_EXTENSION_IDS 2 _f2)
list(GET FIREFOX_EXTENSION_IDS 3 _f3)
list(GET FIREFOX_EXTENSION_IDS 4 _f4)
set(_firefox "{${_nl}")
string(APPEND _firefox "${_ind}\"name\": \"${NATIVE_HOST_NAME}.firefox\",${_nl}")
string(APPEND _firefox "${_ind}\"description\": \"Corvanta Native Messaging API Host\",${_nl}")
string(APPEND _firefox "${_ind}\"path\": \"EXE_PATH\",${_nl}")
string(APPEND _firefox "${_ind}\"type\": \"stdio\",${_nl}")
string(APPEND _firefox "${_ind}\"allowed_extensions\": [${_nl}")
string(APPEND _firefox "${_ind}${_ind}\"${_f0}\", \"${_f1}\", \"${_f2}\",${_nl}")
string(APPEND _firefox "${_ind}${_ind}\"${_f3}\", \"${_f4}\"${_nl}")
string(APPEND _firefox "${_ind}]${_nl}}")

set(MANIFEST_TEMPLATE_CHROMIUM ${CMAKE_BINARY_DIR}/generated/manifest-chromium.json)
set(MANIFEST_TEMPLATE_FIREFOX ${CMAKE_BINARY_DIR}/generated/manifest-firefox.json)
# Rewritten only when the text changed, so an unchanged configure does not
# rebuild the resources.
foreach(_family chromium firefox)
  string(TOUPPER ${_family} _upper)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/manifest-${_family}.json.new "${_${_family}}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/generated/manifest-${_family}.json.new
       ${MANIFEST_TEMPLATE_${_upper}} ONLY_IF_DIFFERENT)
endforeach()
# windres reports no dependencies of its own.
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/host.rc PROPERTIES
    OBJECT_DEPENDS "${MANIFEST_TEMPLATE_CHROMIUM};${MANIFEST_TEMPLATE_FIREFOX};${CMAKE_SOURCE_DIR}/resources/host.manifest")
