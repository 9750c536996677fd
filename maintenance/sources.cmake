list(APPEND WIN_SOURCES maintenance/deployment.cpp maintenance/engine_update.cpp maintenance/host_update.cpp
     maintenance/staged_file.cpp)
# Installation: manifest, registration, deployment.
list(APPEND PURE_SOURCES maintenance/template_filling.cpp maintenance/folder_names.cpp
     maintenance/deployment_layout.cpp maintenance/dialog_texts.cpp)
list(APPEND PURE_TESTS maintenance/template_filling_test.cpp maintenance/folder_names_test.cpp
     maintenance/deployment_layout_test.cpp maintenance/dialog_texts_test.cpp)
list(APPEND WIN_SOURCES maintenance/manifest.cpp maintenance/registration.cpp)
list(APPEND PURE_SOURCES maintenance/payload_decoding.cpp)
list(APPEND PURE_TESTS maintenance/payload_decoding_test.cpp)
list(APPEND WIN_SOURCES maintenance/publisher_check.cpp)
# The time a file signature was made, from its RFC 3161 time-stamp token.
list(APPEND PURE_SOURCES maintenance/der_reader.cpp maintenance/timestamp_info.cpp)
list(APPEND PURE_TESTS maintenance/timestamp_info_test.cpp)
list(APPEND WIN_SOURCES maintenance/signature_time.cpp)
