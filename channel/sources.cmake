# channel/: the browser's pipe, both ways.
list(APPEND PURE_SOURCES channel/framing.cpp channel/text_frames.cpp channel/frame_reader.cpp channel/message_texts.cpp channel/field_extraction.cpp channel/command_names.cpp channel/sticky_writer.cpp)
list(APPEND PURE_TESTS channel/framing_test.cpp channel/text_frames_test.cpp channel/frame_reader_test.cpp channel/message_texts_test.cpp channel/field_extraction_test.cpp channel/command_names_test.cpp channel/sticky_writer_test.cpp)
list(APPEND WIN_SOURCES channel/pipe_thread.cpp channel/browser_pipes.cpp channel/browser_input.cpp channel/browser_output.cpp channel/greeting.cpp)
