# base/: the ground floor. Diagnostic log, handle wrappers, version and path
# queries, System32-only library loading, the process arguments, the
# MessagingHost record. Includes nothing of this tree but base/ and the
# generated build_settings.h; every other folder may include it.
list(APPEND PURE_SOURCES base/log_line.cpp base/argument_vector.cpp base/path_text.cpp
     base/messaging_host.cpp)
list(APPEND PURE_TESTS base/log_line_test.cpp base/path_text_test.cpp)
list(APPEND WIN_SOURCES base/log.cpp base/version_paths.cpp base/system_library.cpp
     base/process_arguments.cpp)
