list(APPEND WIN_SOURCES maintenance/deployment.cpp maintenance/engine_update.cpp maintenance/host_update.cpp)
