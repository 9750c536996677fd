# Cross build: the host executable, the stand-in engines, and the tests that
# run under Wine through the wrapper below.
enable_language(RC)
include(cmake/templates.cmake)

set(WINE_PREFIX_DIR ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix used to run the tests")
# Debian keeps Wine's 64-bit loader and server off PATH.
find_program(CORVANTA_WINE64 wine64 HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH DOC "Wine's 64-bit loader")
find_program(CORVANTA_WINESERVER wineserver HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH DOC "Wine's server")
if(NOT CORVANTA_WINE64 OR NOT CORVANTA_WINESERVER)
  message(FATAL_ERROR "Wine not found: install wine64 or set CORVANTA_WINE64 and CORVANTA_WINESERVER")
endif()
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Only KnownDLLs are linked: any other system DLL (version, dbghelp, wintrust,
# crypt32, Shcore, ...) would be taken from the executable's own folder
# first, before WinMain runs. Those are loaded from System32 at run time
# (base/system_library.h).
set(_win_libs shell32 shlwapi advapi32 ole32 user32)

configure_file(${CMAKE_SOURCE_DIR}/resources/host.rc.in ${CMAKE_BINARY_DIR}/generated/host.rc @ONLY)

# The product code as a library, so that Windows-side tests can link pieces.
add_library(corvanta_win STATIC ${WIN_SOURCES})
target_link_libraries(corvanta_win PUBLIC corvanta_pure ${_win_libs})
target_compile_options(corvanta_win PRIVATE -Wall -Wextra)

if(CORVANTA_RELEASE)
  add_executable(${HOST_EXE_NAME} WIN32 host/main.cpp ${CMAKE_BINARY_DIR}/generated/host.rc)
  target_include_directories(${HOST_EXE_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/resources)
  target_link_libraries(${HOST_EXE_NAME} PRIVATE corvanta_win)
  # Static runtime: the host must start with nothing beside it but system DLLs.
  target_link_options(${HOST_EXE_NAME} PRIVATE -static -mwindows)
  set_target_properties(${HOST_EXE_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Every link of the host is checked: an import that is not a KnownDLL fails
  # the build.
  add_custom_command(TARGET ${HOST_EXE_NAME} POST_BUILD
                     COMMAND ${CMAKE_SOURCE_DIR}/tests/check-imports.sh $<TARGET_FILE:${HOST_EXE_NAME}>
                     VERBATIM)
  corvanta_release_after_link(${HOST_EXE_NAME})
endif()
include(cmake/shipped_host.cmake)

# Optional signing of the shipped files with a certificate supplied from
# outside: the path of a PKCS#12 file and the environment variable that
# holds its password. Nothing secret lives in the tree or the build files.
set(CORVANTA_SIGN_PFX "" CACHE FILEPATH "PKCS#12 file used to sign the host and the engine (off when empty)")
set(CORVANTA_SIGN_PASSWORD_ENV "CORVANTA_SIGN_PASSWORD" CACHE STRING "Environment variable holding the PKCS#12 password")
include(cmake/signing.cmake)

if(CORVANTA_RELEASE)
  corvanta_dist(${HOST_EXE_NAME})
  add_subdirectory(tests/release)
else()
  add_subdirectory(tests)
endif()
