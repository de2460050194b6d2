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
find_program(COMMA2CRLF_CPACK cpack HINTS ${CMAKE_COMMAND}/.. REQUIRED)

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND}
    -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -D BINARY_DIR=${PROJECT_BINARY_DIR}
    -D VERSION=${PROJECT_VERSION}
    -D RELEASE_DATE=${COMMA2CRLF_RELEASE_DATE}
    -D CPACK=${COMMA2CRLF_CPACK}
    -D GIT=${GIT_EXECUTABLE}
    -D GZIP=${COMMA2CRLF_GZIP}
    -P ${CMAKE_CURRENT_LIST_DIR}/dist_collect.cmake
  DEPENDS comma2crlf
  USES_TERMINAL
  VERBATIM)
