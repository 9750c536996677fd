# updates/: engine and host updates, their payloads, pruning of old version folders.
list(APPEND PURE_SOURCES
     updates/payload_decoding.cpp)
list(APPEND PURE_TESTS
     updates/payload_decoding_test.cpp)
list(APPEND WIN_SOURCES
     updates/engine_update.cpp
     updates/host_update.cpp
     updates/payload_file.cpp
     updates/staged_file.cpp
     updates/version_pruning.cpp)
