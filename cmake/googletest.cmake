# GoogleTest from Debian: the packaged library for native builds; a cross
# build finds no library for its target and compiles the packaged sources
# with the cross compiler instead.
include(FetchContent)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
FetchContent_Declare(googletest
  SOURCE_DIR /usr/src/googletest
  SYSTEM
  FIND_PACKAGE_ARGS NAMES GTest)
FetchContent_MakeAvailable(googletest)
include(GoogleTest)
