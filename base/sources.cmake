# base/: the ground floor (the README's layout table places every folder).
list(APPEND PURE_SOURCES base/log_line.cpp base/log_queue.cpp base/argument_vector.cpp base/path_text.cpp base/ascii_text.cpp
     base/file_retry_policy.cpp base/dump_names.cpp base/crash_dump_files.cpp
     base/argument_quoting.cpp base/elevation_choice.cpp)
list(APPEND PURE_TESTS base/log_line_test.cpp base/log_queue_test.cpp base/path_text_test.cpp base/dump_names_test.cpp base/crash_dump_files_test.cpp
     base/ascii_text_test.cpp base/file_retry_policy_test.cpp
     base/argument_quoting_test.cpp base/elevation_choice_test.cpp base/argument_vector_test.cpp)
list(APPEND WIN_SOURCES base/log.cpp base/log_lock.cpp base/file_identity.cpp base/paths.cpp base/version_resource.cpp base/directory_listing.cpp base/elevated_run.cpp base/system_library.cpp
     base/process_arguments.cpp base/file_operations.cpp base/file_attributes.cpp base/crash_dump_listing.cpp
     base/file_digest.cpp base/console_output.cpp)
