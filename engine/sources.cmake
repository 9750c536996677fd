# engine/: the engine library, its loading and its callback channel.
list(APPEND PURE_SOURCES engine/event_text.cpp engine/engine_identity_text.cpp)
list(APPEND PURE_TESTS engine/event_text_test.cpp engine/engine_identity_text_test.cpp)
list(APPEND WIN_SOURCES engine/engine_bridge.cpp engine/engine_callback.cpp
     engine/engine_identity.cpp)
