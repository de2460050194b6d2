# The 32-bit Windows program, for 32-bit Windows (Vista to 10).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
