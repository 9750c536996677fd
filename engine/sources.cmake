list(APPEND WIN_SOURCES engine/engine_bridge.cpp engine/engine_callback.cpp)
