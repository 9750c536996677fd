# Build settings of the product: defined here once, used by the code (through
# the generated build_settings.h) and by the manifest templates.
set(HOST_VERSION "2.0.2" CACHE STRING "Host version written into the version resource")
set(NATIVE_HOST_NAME "com.corvanta.nativehost" CACHE STRING "Native messaging host name (reverse-domain)")
set(SUPPORT_EMAIL "support@corvanta.example" CACHE STRING "Support address shown in error texts")
set(FIREFOX_EXTENSION_IDS
    "webext1@corvanta.example;corvanta-fx@corvanta.example;corvanta-bta@corvanta.example;{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b};{0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d}"
    CACHE STRING "The five Firefox extension ids allowed to talk to the host")
set(CHROMIUM_EXTENSION_IDS
    "kembcdlbgbcnnchcnbdhbmbhbejnedjf;dgldcbgpnkooljhfhcjpkojcdnfkepnb;ckklpoccipcbjojmlaolfdpbgjehmmpc;fomieninlmhecfehhapfijaenlkebomm;mmdpmbgcgofdkbdaedlacgmeillpddpo;ppjcedkipfagleajcilflhkhghmhgpla;aipiglollchdhpgkgpaplcdmgpfnkcmo"
    CACHE STRING "The seven Chromium extension ids allowed to talk to the host")
set(UPDATER_WAIT_SECONDS "100" CACHE STRING "How long the host waits for an updater it started")
# The names of the shipped files, fixed: browsers, installers and the engine's
# updates find the files by them.
set(HOST_EXE_NAME corvanta-chrome-plugin)
set(ENGINE_FILE_NAME Vorelx64.dll)

list(LENGTH FIREFOX_EXTENSION_IDS _fx_count)
list(LENGTH CHROMIUM_EXTENSION_IDS _cr_count)
if(NOT _fx_count EQUAL 5)
  message(FATAL_ERROR "FIREFOX_EXTENSION_IDS must hold exactly five ids")
endif()
if(NOT _cr_count EQUAL 7)
  message(FATAL_ERROR "CHROMIUM_EXTENSION_IDS must hold exactly seven ids")
endif()
foreach(_id IN LISTS CHROMIUM_EXTENSION_IDS)
  if(NOT _id MATCHES "^[a-p]+$")
    message(FATAL_ERROR "Chromium extension id '${_id}' is not 32 letters a to p")
  endif()
  string(LENGTH "${_id}" _len)
  if(NOT _len EQUAL 32)
    message(FATAL_ERROR "Chromium extension id '${_id}' is not 32 letters a to p")
  endif()
endforeach()

# The version resource's fixed fields (FILEVERSION, PRODUCTVERSION), which
# Explorer, Windows Error Reporting and installers read: four numbers of 16
# bits, "2.0.2" giving 2,0,2,0. A version that is not one to four numbers
# cannot be written there.
function(corvanta_version_fields version out_var)
  if(NOT version MATCHES "^[0-9]+([.][0-9]+)?([.][0-9]+)?([.][0-9]+)?$")
    message(FATAL_ERROR "HOST_VERSION '${version}' is not one to four numbers separated by dots")
  endif()
  string(REPLACE "." ";" _parts "${version}")
  list(LENGTH _parts _count)
  while(_count LESS 4)
    list(APPEND _parts 0)
    math(EXPR _count "${_count} + 1")
  endwhile()
  set(_fields "")
  foreach(_part IN LISTS _parts)
    math(EXPR _number "${_part} + 0")
    if(_number GREATER 65535)
      message(FATAL_ERROR "HOST_VERSION '${version}': ${_part} does not fit a version field (at most 65535)")
    endif()
    list(APPEND _fields ${_number})
  endforeach()
  string(REPLACE ";" "," _fields "${_fields}")
  set(${out_var} "${_fields}" PARENT_SCOPE)
endfunction()
corvanta_version_fields("${HOST_VERSION}" HOST_VERSION_FIELDS)

# C++ initialisers for the id tables.
set(FIREFOX_IDS_INITIALISER "")
foreach(_id IN LISTS FIREFOX_EXTENSION_IDS)
  string(APPEND FIREFOX_IDS_INITIALISER "    \"${_id}\",\n")
endforeach()
set(CHROMIUM_IDS_INITIALISER "")
foreach(_id IN LISTS CHROMIUM_EXTENSION_IDS)
  string(APPEND CHROMIUM_IDS_INITIALISER "    \"${_id}\",\n")
endforeach()
