# status/: the status check and its report.
list(APPEND PURE_SOURCES
     status/status_report.cpp)
list(APPEND PURE_TESTS
     status/status_report_test.cpp)
list(APPEND WIN_SOURCES
     status/status_check.cpp)
