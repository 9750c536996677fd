# What the build, the tests and the scripts take from the build machine,
# checked when a tree is configured: a missing one stops the configure at
# once, naming the Debian package (scripts/setup.sh installs every one),
# rather than a build or a test halfway through.
function(corvanta_require what package)
  message(FATAL_ERROR "${what} is missing: install the Debian package ${package} "
                      "(scripts/setup.sh installs everything the build and the tests use)")
endfunction()

function(corvanta_require_program program package)
  find_program(_found_${program} ${program} HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  if(NOT _found_${program})
    corvanta_require("the program ${program}" ${package})
  endif()
endfunction()

function(corvanta_require_file path package)
  if(NOT EXISTS ${path})
    corvanta_require("${path}" ${package})
  endif()
endfunction()

function(corvanta_require_python_module module package)
  execute_process(COMMAND /usr/bin/python3 -c "import ${module}" RESULT_VARIABLE _failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(_failed)
    corvanta_require("the python3 module ${module} (for /usr/bin/python3)" ${package})
  endif()
endfunction()

corvanta_require_file(/usr/bin/python3 python3)
if(CORVANTA_RELEASE)
  # The shipped host and its checks.
  corvanta_require_program(clang-19 clang-19)
  corvanta_require_program(ld.lld-19 lld-19)
  corvanta_require_program(x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64)
  corvanta_require_file(/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++.a g++-mingw-w64-x86-64-posix)
  corvanta_require_program(osslsigncode osslsigncode)
  corvanta_require_python_module(pefile python3-pefile)
  corvanta_require_file(/usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev)
elseif(WIN32)
  # The Wine tests, the test PKI, the crash sweep's native supervisor, the
  # dump reader, the real browsers and the display for message boxes.
  corvanta_require_program(wine64 wine64)
  corvanta_require_program(wineserver wine64)
  corvanta_require_program(osslsigncode osslsigncode)
  corvanta_require_program(openssl openssl)
  corvanta_require_program(Xvfb xvfb)
  corvanta_require_program(lldb-19 lldb-19)
  corvanta_require_program(chromium chromium)
  corvanta_require_program(firefox-esr firefox-esr)
  corvanta_require_program(flock util-linux)
  corvanta_require_program(c++ g++)
  corvanta_require_file(/usr/include/seccomp.h libseccomp-dev)
  corvanta_require_file(/usr/lib/x86_64-linux-gnu/libseccomp.so libseccomp-dev)
  corvanta_require_file(/usr/src/googletest/CMakeLists.txt googletest)
  corvanta_require_file(/usr/include/nlohmann/json.hpp nlohmann-json3-dev)
  corvanta_require_file(/usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev)
else()
  corvanta_require_file(/usr/src/googletest/CMakeLists.txt googletest)
  corvanta_require_file(/usr/lib/x86_64-linux-gnu/libz.a zlib1g-dev)
endif()
