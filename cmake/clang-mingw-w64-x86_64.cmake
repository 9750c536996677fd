# The shipped host's cross build: Debian's clang 19 and lld 19 against the
# mingw-w64 headers and runtime, and the posix thread model's libstdc++ of
# mingw-w64's gcc 12 (the same library the gcc build links). clang writes
# CodeView, which lld turns into a PDB that Windows debuggers and symbol
# servers read, and lld builds the Control Flow Guard tables that GNU ld
# cannot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_ASM_COMPILER clang-19)
set(CMAKE_ASM_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_OBJCOPY x86_64-w64-mingw32-objcopy)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# clang's mingw driver takes the highest gcc folder it finds, which is the
# win32 thread model's (no std::thread, no std::mutex): name the posix one.
set(CORVANTA_MINGW_GCC_DIR /usr/lib/gcc/x86_64-w64-mingw32/12-posix CACHE PATH
    "mingw-w64 gcc folder whose libstdc++ the clang build uses (posix thread model)")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${CORVANTA_MINGW_GCC_DIR}/include/c++ -isystem ${CORVANTA_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32 -isystem ${CORVANTA_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CORVANTA_MINGW_GCC_DIR}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -L${CORVANTA_MINGW_GCC_DIR}")
