# The benchmarks (scripts/bench.sh builds and runs them; none is a test).
if(WIN32)
  # The windows tree (included from tests/CMakeLists.txt): the whole-host
  # benchmark under Wine, against the shipped host and the stand-in engine.
  add_executable(host_bench ${CMAKE_SOURCE_DIR}/bench/host_benchmark.cpp)
  target_link_libraries(host_bench PRIVATE corvanta_pure)
  target_link_options(host_bench PRIVATE -static)
  set_target_properties(host_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(host_bench wine_test_deps minimal_host design_floor)
  # The least host the benchmark starts beside the real one: kernel32 and the C
  # runtime only.
  add_executable(minimal_host ${CMAKE_SOURCE_DIR}/bench/minimal_host.c)
  target_compile_definitions(minimal_host PRIVATE MINIMAL_HOST_VERSION="${HOST_VERSION}")
  target_link_options(minimal_host PRIVATE -static -mwindows -s)
  set_target_properties(minimal_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The design floor the host's start is judged against: the same file with
  # the host's imports, manifest, crash dump thread, COM apartment and DPI
  # awareness.
  configure_file(${CMAKE_SOURCE_DIR}/bench/design_floor.rc.in ${CMAKE_BINARY_DIR}/generated/design_floor.rc @ONLY)
  add_executable(design_floor ${CMAKE_SOURCE_DIR}/bench/minimal_host.c ${CMAKE_BINARY_DIR}/generated/design_floor.rc)
  target_compile_definitions(design_floor PRIVATE MINIMAL_HOST_VERSION="${HOST_VERSION}" DESIGN_FLOOR)
  target_link_libraries(design_floor PRIVATE ${_win_libs})
  target_link_options(design_floor PRIVATE -static -mwindows -s)
  set_target_properties(design_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
else()
  # A native tree (included from cmake/native.cmake): the per-message path
  # under Google Benchmark, built on request.
  option(CORVANTA_BENCHMARKS "Build the benchmarks" OFF)
  if(CORVANTA_BENCHMARKS)
    find_package(benchmark REQUIRED)
    file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
    add_executable(corvanta_bench ${_benches} ${PURE_SOURCES})
    target_include_directories(corvanta_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(corvanta_bench PRIVATE -O2)
    target_link_libraries(corvanta_bench PRIVATE benchmark::benchmark ${CORVANTA_ZLIB})
  endif()
endif()
