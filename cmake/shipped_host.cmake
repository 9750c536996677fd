# The build settings of cmake/settings.cmake that make the shipped host,
# named once: the release tree builds the host with them, the second build of
# its reproducibility check (tests/release) is given them again, and the
# windows tree's tests expect them in the host they run.
set(SHIPPED_HOST_SETTINGS HOST_VERSION NATIVE_HOST_NAME SUPPORT_EMAIL FIREFOX_EXTENSION_IDS
    CHROMIUM_EXTENSION_IDS UPDATER_WAIT_SECONDS)
# The release tree builds the host itself (cmake/windows.cmake); the rest is
# the windows tree's.
if(CORVANTA_RELEASE)
  return()
endif()

# The tests of this tree run the shipped host: the executable in the release
# tree's dist/<version>/, built once by the release preset (clang, lld,
# Control Flow Guard, no symbols in the file), not a second build of the same
# sources with this tree's compiler. The target ${HOST_EXE_NAME} stands for
# that file, and building this tree brings the release tree up to date first.
set(CORVANTA_RELEASE_BINARY_DIR ${CMAKE_BINARY_DIR}/../release CACHE PATH
    "Release tree whose dist/ executable the tests run")
set(_release_cache ${CORVANTA_RELEASE_BINARY_DIR}/CMakeCache.txt)
if(NOT EXISTS ${_release_cache})
  message(STATUS "Configuring the release tree ${CORVANTA_RELEASE_BINARY_DIR}, whose host the tests run")
  set(_settings "")
  foreach(_name IN LISTS SHIPPED_HOST_SETTINGS)
    list(JOIN ${_name} "\;" _value)
    list(APPEND _settings "-D${_name}=${_value}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} --preset release -B ${CORVANTA_RELEASE_BINARY_DIR}
                          -DCORVANTA_SIGN_PFX= ${_settings}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE _failed OUTPUT_QUIET)
  if(_failed)
    message(FATAL_ERROR "configuring the release tree ${CORVANTA_RELEASE_BINARY_DIR} failed "
                        "(cmake --preset release shows why)")
  endif()
endif()
# The tests expect this tree's build settings in the host they run.
foreach(_name IN LISTS SHIPPED_HOST_SETTINGS)
  file(STRINGS ${_release_cache} _line REGEX "^${_name}:[A-Z]+=")
  string(REGEX REPLACE "^${_name}:[A-Z]+=" "" _release_value "${_line}")
  string(REPLACE "\\;" ";" _release_value "${_release_value}")
  if(NOT "${_release_value}" STREQUAL "${${_name}}")
    message(FATAL_ERROR "the release tree ${CORVANTA_RELEASE_BINARY_DIR} builds ${_name}=${_release_value}, "
                        "this tree ${${_name}}: configure both with the same settings")
  endif()
endforeach()

set(CORVANTA_SHIPPED_HOST ${CORVANTA_RELEASE_BINARY_DIR}/dist/${HOST_VERSION}/${HOST_EXE_NAME}.exe)
add_custom_target(shipped_host ALL
    COMMAND ${CMAKE_COMMAND} --build ${CORVANTA_RELEASE_BINARY_DIR}
    BYPRODUCTS ${CORVANTA_SHIPPED_HOST}
    COMMENT "Building the shipped host in ${CORVANTA_RELEASE_BINARY_DIR}"
    USES_TERMINAL VERBATIM)
add_executable(${HOST_EXE_NAME} IMPORTED GLOBAL)
set_target_properties(${HOST_EXE_NAME} PROPERTIES IMPORTED_LOCATION ${CORVANTA_SHIPPED_HOST})
