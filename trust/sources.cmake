# trust/: the publisher check and the time a signature was made.
list(APPEND PURE_SOURCES
     trust/der_reader.cpp
     trust/key_purposes.cpp
     trust/timestamp_info.cpp)
list(APPEND PURE_TESTS
     trust/key_purposes_test.cpp
     trust/timestamp_info_test.cpp)
list(APPEND WIN_SOURCES
     trust/crypt32_functions.cpp
     trust/publisher_check.cpp
     trust/signature_time.cpp)
