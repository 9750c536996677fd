# installation/: the host manifest, its registration, the deployment layout.
list(APPEND PURE_SOURCES
     installation/deployment_layout.cpp
     installation/dialog_texts.cpp
     installation/folder_names.cpp
     installation/host_keys.cpp
     installation/install_result.cpp
     installation/template_filling.cpp
     installation/version_names.cpp)
list(APPEND PURE_TESTS
     installation/deployment_layout_test.cpp
     installation/dialog_texts_test.cpp
     installation/folder_names_test.cpp
     installation/install_result_test.cpp
     installation/template_filling_test.cpp
     installation/version_names_test.cpp)
list(APPEND WIN_SOURCES
     installation/deployment.cpp
     installation/host_key_access.cpp
     installation/manifest.cpp
     installation/registration.cpp)
