# messaging/: the browser connection and its messaging loop.
list(APPEND WIN_SOURCES messaging/browser_connection.cpp messaging/pump_loop.cpp
     messaging/dispatcher.cpp)
