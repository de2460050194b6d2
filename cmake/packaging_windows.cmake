# The Windows download: a zip of comma2crlf.exe, as this tree built (and its
# tests ran on) it, with a README for Windows users and the licence, both
# CR LF texts in UTF-8 with a byte-order mark so that any Notepad shows them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_arch x64)
  set(COMMA2CRLF_WINDOWS_EDITION "64-bit")
else()
  set(windows_arch x86)
  set(COMMA2CRLF_WINDOWS_EDITION "32-bit")
endif()

set(windows_docs ${CMAKE_CURRENT_BINARY_DIR}/windows-docs)
string(ASCII 239 187 191 utf8_bom)
function(comma2crlf_windows_text source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  file(CONFIGURE OUTPUT ${windows_docs}/${target} CONTENT "${utf8_bom}${text}" @ONLY
    NEWLINE_STYLE CRLF)
endfunction()
comma2crlf_windows_text(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in README.txt)
comma2crlf_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)

# No strip or other change on the way: the zip holds the tested bytes.
install(TARGETS comma2crlf RUNTIME DESTINATION .)
install(FILES ${windows_docs}/README.txt ${windows_docs}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME comma2crlf-${PROJECT_VERSION}-windows-${windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
include(CPack)
