# status/: the status report and the reading of registered manifests.
list(APPEND PURE_SOURCES
     status/manifest_reading.cpp
     status/status_report.cpp)
list(APPEND PURE_TESTS
     status/manifest_reading_test.cpp
     status/status_report_test.cpp)
list(APPEND WIN_SOURCES
     status/manifest_file.cpp
     status/status_check.cpp)
