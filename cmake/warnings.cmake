# One set of warnings for every target of the project (GCC and Clang);
# warnings are errors in CI.
add_library(comma2crlf_warnings INTERFACE)
target_compile_options(comma2crlf_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)
if(COMMA2CRLF_WERROR)
  target_compile_options(comma2crlf_warnings INTERFACE -Werror)
endif()
