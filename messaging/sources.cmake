# messaging/: the messaging loop.
list(APPEND WIN_SOURCES messaging/pump_loop.cpp messaging/dispatcher.cpp)
