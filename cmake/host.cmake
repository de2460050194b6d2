# The one place the build chooses its host. Every layer then takes the host's
# own part by these names instead of asking about the platform again: the
# port (host/<host>, host_sources_<host>), the window (shell/<window>),
# the entry point (app/<window>.cmake), the packaging and the tests that
# belong to one host.
if(WIN32)
  set(COMMA2CRLF_HOST win32)
  set(COMMA2CRLF_WINDOW win32)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The file layer uses Linux's own calls (open-file-description locks,
  # sync_file_range, transparent huge pages); the window is Qt's.
  set(COMMA2CRLF_HOST linux)
  set(COMMA2CRLF_WINDOW qt)
else()
  message(FATAL_ERROR "comma2crlf builds for Linux and for Windows, not for ${CMAKE_SYSTEM_NAME}")
endif()
