# uninstall/: the uninstall and its report.
list(APPEND PURE_SOURCES
     uninstall/uninstall_report.cpp)
list(APPEND PURE_TESTS
     uninstall/uninstall_report_test.cpp)
list(APPEND WIN_SOURCES
     uninstall/uninstall.cpp)
