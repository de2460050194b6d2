# The dist target: every download of this release in build/dist/out (the
# binary folder's out/), made the same, byte for byte, from the same commit
# wherever and whenever it is built:
#   comma2crlf-VERSION-windows-x64.zip, comma2crlf-VERSION-windows-x86.zip
#     (CPack's ZIP of the windows-x64 and windows preset trees, whose exe the
#     Windows tests run on),
#   comma2crlf_VERSION_ARCH.deb (CPack's DEB of this tree),
#   comma2crlf-VERSION.tar.gz (git archive of HEAD),
#   SHA256SUMS.
find_package(Git REQUIRED)

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND}
    -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -D BINARY_DIR=${PROJECT_BINARY_DIR}
    -D VERSION=${PROJECT_VERSION}
    -D RELEASE_DATE=${COMMA2CRLF_RELEASE_DATE}
    -D GIT=${GIT_EXECUTABLE}
    -D GZIP=${COMMA2CRLF_GZIP}
    -P ${CMAKE_CURRENT_LIST_DIR}/dist_collect.cmake
  DEPENDS comma2crlf
  USES_TERMINAL
  VERBATIM)

# Qt's rcc stamps each resource with its file's modification time, which a
# fresh clone sets to the time of the checkout; with SOURCE_DATE_EPOCH set it
# takes that instead: here the release date, set once with the version.
execute_process(COMMAND date -u -d "${COMMA2CRLF_RELEASE_DATE} 12:00:00" +%s
  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch}")
