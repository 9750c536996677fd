# registration/: what the browsers see of the host: the registry keys they
# look in and their reading, the registration under them, the manifests
# filled from the templates and written, and reading them back from disk.
list(APPEND PURE_SOURCES
     registration/host_keys.cpp
     registration/manifest_reading.cpp
     registration/template_filling.cpp)
list(APPEND PURE_TESTS
     registration/manifest_reading_test.cpp
     registration/template_filling_test.cpp)
list(APPEND WIN_SOURCES
     registration/host_key_access.cpp
     registration/manifest.cpp
     registration/manifest_file.cpp
     registration/registration.cpp)
