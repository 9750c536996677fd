# The browser-like demonstration driver (scripts/demo.sh runs it; not a
# test): the scenes of this folder, on the harness of the Wine tests, beside
# whose programs it is built so that it finds the same corvanta-tests.ini.
file(GLOB _demo_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(browser_demo ${_demo_sources})
target_link_libraries(browser_demo PRIVATE browser_harness corvanta_win)
target_link_options(browser_demo PRIVATE -static)
add_dependencies(browser_demo wine_test_deps)
