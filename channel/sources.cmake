# channel/: the browser's side of the pipe.
list(APPEND PURE_SOURCES channel/framing.cpp channel/frame_reader.cpp channel/message_texts.cpp channel/field_extraction.cpp channel/command_names.cpp)
list(APPEND PURE_TESTS channel/framing_test.cpp channel/frame_reader_test.cpp channel/message_texts_test.cpp channel/field_extraction_test.cpp channel/command_names_test.cpp)
list(APPEND WIN_SOURCES channel/browser_output.cpp channel/greeting.cpp)
