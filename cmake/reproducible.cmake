# Release builds give the same bytes wherever and whenever they are built:
# the downloads are checked by rebuilding them (scripts/check-reproducible.sh).
# Only release builds: a debug build keeps its absolute paths for the debugger.
# __FILE__, debug info and macros name the sources relative to the tree,
# not the folder a clone happens to sit in.
add_compile_options(
  "$<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
  "$<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
if(COMMA2CRLF_HOST STREQUAL "win32")
  # The PE header's TimeDateStamp would be the link time; 0 instead, so the
  # header (and its checksum) depend on the code alone.
  add_link_options("$<$<CONFIG:Release>:LINKER:--no-insert-timestamp>")
else()
  # The hardening Debian's own packages get from dpkg-buildflags: checked
  # string and memory calls, and every symbol bound before main runs, so the
  # relocation table can be made read-only.
  add_compile_options("$<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>")
  add_link_options("$<$<CONFIG:Release>:LINKER:-z,now>")
endif()
