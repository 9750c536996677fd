list(APPEND PURE_SOURCES host/launch_mode.cpp host/log_line.cpp host/crash_dump_name.cpp)
list(APPEND PURE_TESTS host/launch_mode_test.cpp host/log_line_test.cpp host/crash_dump_name_test.cpp)
list(APPEND WIN_SOURCES host/entry.cpp host/log.cpp host/version_paths.cpp host/crash_dump.cpp host/system_library.cpp)
