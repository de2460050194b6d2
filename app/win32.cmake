# comma2crlf.exe: one statically linked GUI program (the toolchain links
# every program statically), with its icon, version information and manifest
# built in.
set(COMMA2CRLF_ICON ${CMAKE_CURRENT_SOURCE_DIR}/win32/comma2crlf.ico)
set(COMMA2CRLF_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/comma2crlf.manifest)
configure_file(win32/comma2crlf.manifest.in ${COMMA2CRLF_MANIFEST} @ONLY)
configure_file(win32/comma2crlf.rc.in ${CMAKE_CURRENT_BINARY_DIR}/comma2crlf.rc @ONLY)

add_executable(comma2crlf WIN32
  win32_main.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/comma2crlf.rc)
target_link_libraries(comma2crlf PRIVATE comma2crlf_win32_shell comma2crlf_warnings)
# wWinMain as the entry point; no symbols.
target_link_options(comma2crlf PRIVATE -municode -s)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/comma2crlf.rc APPEND PROPERTY OBJECT_DEPENDS
  ${COMMA2CRLF_ICON} ${COMMA2CRLF_MANIFEST})
