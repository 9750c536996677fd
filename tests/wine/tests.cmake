# The Wine test programs, one call per program (tests/CMakeLists.txt defines
# corvanta_wine_test). SERIAL: the program writes or reads what the other
# serial programs change (the roaming folder, the registry, the certificate
# store), so it runs alone among them.
corvanta_wine_test(browser_pipe_test)
corvanta_wine_test(channel_test)
# Runs, like the host, with UTF-8 as its active code page; it deploys into a
# roaming folder named in another script.
corvanta_wine_test(code_page_test SERIAL SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/utf8_code_page.rc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/resources/utf8_code_page.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/resources/utf8_code_page.manifest)
# Reads the installation back from the roaming folder and the registry.
corvanta_wine_test(collect_test SERIAL)
# A hand-started installation from a console.
corvanta_wine_test(console_test SERIAL)
corvanta_wine_test(crash_test)
# The deploying launch modes: each installs into the roaming folder and
# registers in the registry.
corvanta_wine_test(deployment_failure_test SERIAL)
corvanta_wine_test(deployment_modes_test SERIAL)
corvanta_wine_test(deployment_test SERIAL)
corvanta_wine_test(elevated_retry_test SERIAL)
# The engine update roads (engine_in_use, engine_update, engine_update_recovery):
# each replaces the engine of a deployed installation.
corvanta_wine_test(engine_in_use_test SERIAL)
corvanta_wine_test(engine_reentry_test)
# Deploys an installation whose engine is searched for.
corvanta_wine_test(engine_search_test SERIAL)
corvanta_wine_test(engine_test)
corvanta_wine_test(engine_update_recovery_test SERIAL)
corvanta_wine_test(engine_update_test SERIAL)
# Installs, updates and uninstalls with the files held.
corvanta_wine_test(file_holds_test SERIAL)
corvanta_wine_test(harness_test)
# The path queries read the roaming folder, which other programs move.
corvanta_wine_test(host_queries_test SERIAL)
# The host update roads: a newer build deployed over an installation, the
# single-folder layout restored in the product folder.
corvanta_wine_test(host_update_test SERIAL)
corvanta_wine_test(layout_restore_test SERIAL)
corvanta_wine_test(log_test)
corvanta_wine_test(messaging_test)
# Every launch mode, the deploying ones included.
corvanta_wine_test(planted_dll_test SERIAL)
corvanta_wine_test(resources_test)
# Moves the roaming folder away.
corvanta_wine_test(roaming_folder_test SERIAL)
# Reads what the deployments wrote into the registry and the roaming folder.
corvanta_wine_test(status_test SERIAL)
# Removes what the deployments wrote.
corvanta_wine_test(uninstall_test SERIAL)
