# How every Windows source of the project is compiled: the wide (*W) Win32
# calls and their TCHAR macros, windows.h without its rarely used parts and
# without the min/max macros that break std::min and std::max, and the
# sources read as UTF-8 (the Czech texts are written in it). Every target
# with a Windows source links this.
add_library(comma2crlf_win32_api INTERFACE)
if(COMMA2CRLF_HOST STREQUAL "win32")
  target_compile_definitions(comma2crlf_win32_api INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_compile_options(comma2crlf_win32_api INTERFACE -finput-charset=UTF-8)
endif()
