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

# One executable of GoogleTest cases, linked with the project's test helpers
# and warnings, each case a test of its own with a time limit:
#   comma2crlf_add_gtest(<name> SOURCES <file>... [LIBRARIES <target>...]
#     [PRIVATE_HEADERS <folder>...] [MAIN <file>] [DISCOVERY_TIMEOUT <seconds>]
#     [ENVIRONMENT <variable=value>])
# PRIVATE_HEADERS are folders of a layer's own headers that its tests test
# too, which the layer's library does not show; MAIN is the suite's own
# main(), in place of GoogleTest's; ENVIRONMENT is what each case runs with.
function(comma2crlf_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAIN;DISCOVERY_TIMEOUT;ENVIRONMENT"
    "SOURCES;LIBRARIES;PRIVATE_HEADERS")
  set(main GTest::gtest_main)
  if(arg_MAIN)
    list(APPEND arg_SOURCES ${arg_MAIN})
    set(main)
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 120)
  endif()
  set(properties TIMEOUT 120)
  if(arg_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${arg_PRIVATE_HEADERS})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} comma2crlf_test_support
    comma2crlf_warnings GTest::gtest ${main})
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT}
    PROPERTIES ${properties})
endfunction()
