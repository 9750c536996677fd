# The browser tests' own pure logic, apart from the product's lists: the frame
# tally of the relay (a header), with its native unit test, built into the
# native tree's pure_tests (cmake/native.cmake).
set(BROWSER_PURE_TESTS tests/browser/frame_tally_test.cpp)
