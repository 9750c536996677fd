list(APPEND PURE_TESTS tests/browser/frame_tally_test.cpp)
# The quoting of the relay's command line (pure; tests/support), with its test.
list(APPEND PURE_TESTS tests/support/argument_quoting_test.cpp tests/support/argument_quoting.cpp)
