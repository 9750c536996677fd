# host/: process entry, launch modes, the crash dump handler.
list(APPEND PURE_SOURCES host/launch_mode.cpp host/crash_dump_name.cpp host/dump_cleanup_choice.cpp
     host/zip_archive.cpp host/support_archive_contents.cpp host/usage_text.cpp)
list(APPEND PURE_TESTS host/launch_mode_test.cpp host/crash_dump_name_test.cpp
     host/dump_cleanup_choice_test.cpp host/zip_archive_test.cpp host/support_archive_contents_test.cpp
     host/usage_text_test.cpp)
list(APPEND WIN_SOURCES host/entry.cpp host/crash_dump.cpp host/dump_cleanup.cpp
     host/crash_dump_history.cpp host/support_archive.cpp)
