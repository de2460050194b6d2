# One set of warnings for every target of the project; warnings are errors in CI.
add_library(comma2crlf_warnings INTERFACE)
if(MSVC)
  target_compile_options(comma2crlf_warnings INTERFACE /W4)
else()
  target_compile_options(comma2crlf_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough)
  if(COMMA2CRLF_WERROR)
    target_compile_options(comma2crlf_warnings INTERFACE -Werror)
  endif()
endif()
