# messaging/: floor 4, the messaging loop. The input reader thread, the pump
# loop that serves browser input and window messages on the host's thread
# (and the engine's pump requests), and the dispatcher of the built-in
# commands. Includes engine/, maintenance/, channel/ and base/; only host/
# includes it.
list(APPEND WIN_SOURCES messaging/browser_input.cpp messaging/pump_loop.cpp messaging/dispatcher.cpp)
