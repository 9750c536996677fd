# engine/: floor 3. The engine library's interface (corvanta_engine.h, the
# header an engine author compiles against), its loading and handshake, and
# the callback channel back to the browser. Includes channel/ and base/; the
# engine's pump requests reach the messaging loop through the function
# handed to SetUpEngineBridge.
list(APPEND PURE_SOURCES engine/event_text.cpp)
list(APPEND PURE_TESTS engine/event_text_test.cpp)
list(APPEND WIN_SOURCES engine/engine_bridge.cpp engine/engine_callback.cpp)
