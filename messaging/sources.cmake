# messaging/: the messaging loop.
list(APPEND WIN_SOURCES messaging/browser_input.cpp messaging/pump_loop.cpp messaging/dispatcher.cpp)
