list(APPEND PURE_TESTS tests/browser/frame_tally_test.cpp)
