# Native build: the pure byte and text logic with its unit tests, under
# AddressSanitizer and UBSan.
option(CORVANTA_SANITIZE "Build the native tests with ASan and UBSan" ON)
target_compile_options(corvanta_pure PRIVATE ${CORVANTA_TEST_WARNINGS})
if(CORVANTA_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(corvanta_pure PRIVATE ${_san})
  target_link_options(corvanta_pure PUBLIC ${_san})
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
include(cmake/test_tools.cmake)
add_subdirectory(${CORVANTA_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

include(${CMAKE_SOURCE_DIR}/tests/browser/sources.cmake)
add_executable(pure_tests ${PURE_TESTS} ${BROWSER_PURE_TESTS})
target_link_libraries(pure_tests PRIVATE corvanta_pure GTest::gtest_main)
target_compile_options(pure_tests PRIVATE ${CORVANTA_TEST_WARNINGS})
if(CORVANTA_SANITIZE)
  target_compile_options(pure_tests PRIVATE ${_san})
endif()
gtest_discover_tests(pure_tests TEST_PREFIX "native.")

# Every script answers -h and --help with its usage and does nothing else.
add_test(NAME scripts.answer_help
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/scripts_help_test.py ${CMAKE_SOURCE_DIR})
# The release script refuses a publisher's signature without a time-stamp
# unless asked for one.
add_test(NAME scripts.release_signing
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/release_script_test.py ${CMAKE_SOURCE_DIR})

# Fuzzers need clang's libFuzzer; built only when asked for.
option(CORVANTA_FUZZERS "Build the libFuzzer targets (clang)" OFF)
if(CORVANTA_FUZZERS)
  file(GLOB _fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
  add_custom_target(fuzzers)
  # The logic under test is compiled once, with the fuzzers' coverage
  # instrumentation, and linked into each of them.
  add_library(corvanta_pure_fuzzed STATIC ${PURE_SOURCES})
  target_include_directories(corvanta_pure_fuzzed PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(corvanta_pure_fuzzed PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  foreach(_src IN LISTS _fuzzers)
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_link_libraries(${_name} PRIVATE corvanta_pure_fuzzed ${CORVANTA_ZLIB})
    target_compile_options(${_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzzers ${_name})
  endforeach()
endif()

# The benchmarks of the per-message path (bench/).
include(${CMAKE_SOURCE_DIR}/bench/bench.cmake)
