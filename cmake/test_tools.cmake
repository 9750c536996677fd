# Where the build machine keeps what the tests are built from and run with:
# Debian's packages by default, found rather than assumed, so that another
# layout can name its own folders (cache variables).
find_path(CORVANTA_GOOGLETEST_SOURCE_DIR NAMES CMakeLists.txt googletest/include/gtest/gtest.h
          PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "GoogleTest's sources (Debian: googletest)")
if(NOT CORVANTA_GOOGLETEST_SOURCE_DIR)
  message(FATAL_ERROR "GoogleTest's sources not found: install googletest or set CORVANTA_GOOGLETEST_SOURCE_DIR")
endif()
