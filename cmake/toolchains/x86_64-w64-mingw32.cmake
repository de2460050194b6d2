# The 64-bit Windows program, for nearly every Windows today; its tests run
# under 64-bit Wine, also on hosts whose kernel cannot execute 32-bit code.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
