# The same Windows sources built for 64-bit Windows: their tests run under
# 64-bit Wine on hosts whose kernel cannot execute 32-bit x86 code.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(COMMA2CRLF_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
