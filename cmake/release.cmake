# The shipped build of the host: the test build's optimisation, plus DWARF 4
# debug information that is split off into a file of its own, and nothing in
# the executable that depends on where or when it was built.
#
# DWARF 4 rather than gcc 12's default DWARF 5: lldb 19 misreads gcc's DWARF 5
# range lists ("range extraction failed") and loses the functions they cover.
# The mingw-w64 runtime objects that the host links statically carry DWARF 5
# of their own, so they are linked from copies without their debug sections
# (the runtime's frames keep their names from the symbol table).
#
# Reproducible: the source and build folders are mapped to fixed names in the
# debug information and in __FILE__, the linker writes no time stamp, and the
# static archives and the resource object hold no time either (Debian's
# binutils archive deterministically).

add_compile_options(-g -gdwarf-4 -Werror=date-time
    # Both to ".": a debugger joins a file's name to the compile folder (the
    # build tree), so the sources read as host/entry.cpp. The later map wins
    # when both match (a build tree inside the source tree).
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
add_link_options(-Wl,--no-insert-timestamp)

set(_runtime_dir ${CMAKE_BINARY_DIR}/runtime-without-dwarf)
file(MAKE_DIRECTORY ${_runtime_dir})
foreach(_part crt2.o libmingw32.a libmingwex.a libmsvcrt.a libmoldname.a libpthread.a)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_part}
                  OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_found}" OR NOT EXISTS "${_found}")
    message(FATAL_ERROR "release build: the mingw-w64 runtime's ${_part} was not found")
  endif()
  execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-debug ${_found} ${_runtime_dir}/${_part}
                  RESULT_VARIABLE _failed)
  if(_failed)
    message(FATAL_ERROR "release build: cannot copy ${_found} without its debug sections")
  endif()
endforeach()
# -B: the driver takes start files and libraries from this folder first.
# Relative to the build tree, where the host is linked: the linker orders the
# import table by section name, then by the path of the archive, and an
# absolute path would make that order depend on where the tree lies.
file(RELATIVE_PATH _runtime_from_build ${CMAKE_BINARY_DIR} ${_runtime_dir})
add_link_options(-B${_runtime_from_build}/)

# Splits the host's debug information off after each link, before signing:
# bin/<host>-<version>.debug, named in the executable's .gnu_debuglink (with
# its CRC, which lldb takes as the pair's identity), and an unsigned copy of
# the executable for the reproducibility check. objcopy writes the time of
# its run into the PE header unless SOURCE_DATE_EPOCH says otherwise; 0
# keeps the linker's empty time stamp.
function(corvanta_split_symbols target)
  set(_symbols ${HOST_EXE_NAME}-${HOST_VERSION}.debug)
  set(_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${_objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> ${_symbols}
    COMMAND ${_objcopy} --strip-debug --add-gnu-debuglink=${_symbols}
            $<TARGET_FILE_NAME:${target}>
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/unsigned
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_NAME:${target}> ${CMAKE_BINARY_DIR}/unsigned/
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug information off $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
