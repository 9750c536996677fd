# The shipped build of the host, built with clang 19 and lld 19
# (cmake/clang-mingw-w64-x86_64.cmake) and run by the Wine tests as it is
# shipped:
#  - CodeView debug information, linked into a PDB whose GUID and age the
#    executable's debug record names (Windows debuggers, symbol servers and
#    crash-report services match a dump to its symbols that way; lldb 19
#    reads the PDB too);
#  - Control Flow Guard: every indirect call goes through the guard's
#    dispatch, and lld writes the table of valid targets into the load
#    configuration of host/load_config.S; the image is marked compatible
#    with CET shadow stacks;
#  - no DWARF and no COFF symbol table in the executable (-s): nothing in
#    the shipped file names an internal function;
#  - reproducible: the source and build folders are mapped to "." in the
#    debug information and __FILE__, the time stamp and the PDB's GUID are
#    a hash of the output (/Brepro), and the debug record names the PDB by
#    its file name only, not by the build folder.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the release build needs clang-19 and lld-19 (cmake/clang-mingw-w64-x86_64.cmake, "
                      "the release preset's toolchain): run scripts/setup.sh")
endif()
enable_language(ASM)

set(CORVANTA_PDB_NAME ${HOST_EXE_NAME}.pdb)
# The product's code is warning-clean under clang too: the release tree holds
# it to that.
# libstdc++ 12 calls its own deprecated get_temporary_buffer in stable_sort,
# which clang reports at the caller.
add_compile_options(-g -gcodeview -Werror=date-time -Wall -Wextra -Werror -Wno-deprecated-declarations
    -mguard=cf
    # The PDB keeps no compiler command line (it names the build folder) and
    # names each object file from the build folder as ".".
    -gno-codeview-command-line -fdebug-compilation-dir=.
    # The later map wins when both match (a build tree inside the source tree).
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# No longjmp table: the image's setjmp/longjmp (winpthreads') come from code
# without guard metadata, so a table would be empty and every longjmp refused.
add_link_options(-static -s -Wl,--guard-cf -Wl,--no-guard-longjmp # Relative to the build folder, where the host is linked: the PDB records
    # the linker's command line.
    -Wl,--pdb=bin/${CORVANTA_PDB_NAME}
    -Wl,--Xlink=-brepro
    -Wl,--Xlink=-pdbaltpath:%_PDB%
    # The PDB names object files by absolute path unless given a root.
    -Wl,--Xlink=-pdbsourcepath:C:/corvanta
    -Wl,--Xlink=-cetcompat)
# clang's driver turns every folder of LIBRARY_PATH into a library path of
# the link, and lld writes the link's command line into the PDB: a machine
# that sets it (a CUDA installation does) would build another PDB.
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env --unset=LIBRARY_PATH)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env --unset=LIBRARY_PATH)
# The posix thread model's libstdc++ needs winpthread, which gcc's driver
# adds by itself and clang's does not.
link_libraries(pthread)

# After each link, before signing: the guard function table completed with
# what the code built without guard metadata hands Windows to call, then an
# unsigned copy of the executable for the reproducibility check.
function(corvanta_release_after_link target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/host/load_config.S)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${CMAKE_SOURCE_DIR}/scripts/complete_guard_table.py ${CMAKE_SOURCE_DIR}/scripts/pe_guard.py)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/complete_guard_table.py $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/unsigned
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_NAME:${target}> ${CMAKE_BINARY_DIR}/unsigned/
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# dist/<version>/: the executable as shipped (signed when signing is on),
# its PDB, and the symbol store of both; the Wine tests run this very file.
set(CORVANTA_DIST_DIR ${CMAKE_BINARY_DIR}/dist/${HOST_VERSION})
function(corvanta_dist target)
  add_custom_command(OUTPUT ${CORVANTA_DIST_DIR}/SHA256SUMS
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/make_dist.py $<TARGET_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/${CORVANTA_PDB_NAME} ${CORVANTA_DIST_DIR}
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/scripts/make_dist.py ${CMAKE_SOURCE_DIR}/scripts/pe_symbols.py
    COMMENT "Laying out ${CORVANTA_DIST_DIR}"
    VERBATIM)
  add_custom_target(dist ALL DEPENDS ${CORVANTA_DIST_DIR}/SHA256SUMS)
endfunction()
