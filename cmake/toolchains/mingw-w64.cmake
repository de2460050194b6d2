# What both Windows toolchains share: Debian's mingw-w64 compilers for the
# processor named by CMAKE_SYSTEM_PROCESSOR (set by the including file).
# The -posix compilers: GoogleTest needs std::mutex and std::thread, which
# the win32 thread model lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(COMMA2CRLF_MINGW_TARGET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${COMMA2CRLF_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${COMMA2CRLF_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${COMMA2CRLF_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${COMMA2CRLF_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ and GCC run-time libraries and winpthread
# linked in, so nothing but system DLLs is needed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
