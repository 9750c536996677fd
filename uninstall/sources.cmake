# uninstall/: the uninstall, folder removal, what interrupted runs leave behind.
list(APPEND PURE_SOURCES
     uninstall/leftover_names.cpp
     uninstall/uninstall_plan.cpp
     uninstall/uninstall_report.cpp)
list(APPEND PURE_TESTS
     uninstall/leftover_names_test.cpp
     uninstall/uninstall_plan_test.cpp
     uninstall/uninstall_report_test.cpp)
list(APPEND WIN_SOURCES
     uninstall/folder_removal.cpp
     uninstall/leftover_files.cpp
     uninstall/uninstall.cpp)
