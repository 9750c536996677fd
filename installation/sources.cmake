# installation/: deployment: the per-version folder and its layout, the
# version folder names, the message boxes and the result line of a run.
list(APPEND PURE_SOURCES
     installation/deployment_layout.cpp
     installation/dialog_texts.cpp
     installation/folder_names.cpp
     installation/install_result.cpp
     installation/version_names.cpp)
list(APPEND PURE_TESTS
     installation/deployment_layout_test.cpp
     installation/dialog_texts_test.cpp
     installation/folder_names_test.cpp
     installation/install_result_test.cpp
     installation/version_names_test.cpp)
list(APPEND WIN_SOURCES
     installation/deployment.cpp)
