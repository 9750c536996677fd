# status/: the status check and its report.
list(APPEND PURE_SOURCES
     status/browser_policy.cpp
     status/status_report.cpp)
list(APPEND PURE_TESTS
     status/browser_policy_test.cpp
     status/status_report_test.cpp)
list(APPEND WIN_SOURCES
     status/browser_policy_reading.cpp
     status/status_check.cpp)
