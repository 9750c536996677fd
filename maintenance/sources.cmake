# maintenance/: floor 3. Manifest extraction, browser registration,
# deployment, engine and host updates, uninstall, pruning of old version
# folders, the status report, the publisher check. Includes base/ only; it
# sends nothing to the browser (the dispatcher reports the outcomes).
list(APPEND WIN_SOURCES maintenance/deployment.cpp maintenance/engine_update.cpp maintenance/host_update.cpp maintenance/payload_file.cpp
     maintenance/staged_file.cpp)
# Installation: manifest, registration, deployment.
list(APPEND PURE_SOURCES maintenance/template_filling.cpp maintenance/folder_names.cpp
     maintenance/deployment_layout.cpp maintenance/dialog_texts.cpp)
list(APPEND PURE_TESTS maintenance/template_filling_test.cpp maintenance/folder_names_test.cpp
     maintenance/deployment_layout_test.cpp maintenance/dialog_texts_test.cpp)
list(APPEND WIN_SOURCES maintenance/manifest.cpp maintenance/registration.cpp)
list(APPEND PURE_SOURCES maintenance/payload_decoding.cpp)
list(APPEND PURE_TESTS maintenance/payload_decoding_test.cpp)
# What interrupted updates and uninstalls leave behind, and its removal.
list(APPEND PURE_SOURCES maintenance/leftover_names.cpp)
list(APPEND PURE_TESTS maintenance/leftover_names_test.cpp)
list(APPEND WIN_SOURCES maintenance/leftover_files.cpp)
list(APPEND WIN_SOURCES maintenance/publisher_check.cpp)
# The time a file signature was made, from its RFC 3161 time-stamp token.
list(APPEND PURE_SOURCES maintenance/der_reader.cpp maintenance/timestamp_info.cpp)
list(APPEND PURE_TESTS maintenance/timestamp_info_test.cpp)
list(APPEND WIN_SOURCES maintenance/signature_time.cpp)
list(APPEND WIN_SOURCES maintenance/folder_removal.cpp maintenance/manifest_file.cpp maintenance/uninstall.cpp
     maintenance/version_pruning.cpp maintenance/status_check.cpp)
# Uninstall, pruning of old version folders, status report.
list(APPEND PURE_SOURCES maintenance/version_names.cpp maintenance/uninstall_plan.cpp
     maintenance/uninstall_report.cpp maintenance/manifest_reading.cpp maintenance/status_report.cpp
     maintenance/host_keys.cpp)
list(APPEND PURE_TESTS maintenance/version_names_test.cpp maintenance/uninstall_plan_test.cpp
     maintenance/uninstall_report_test.cpp maintenance/manifest_reading_test.cpp
     maintenance/status_report_test.cpp)
