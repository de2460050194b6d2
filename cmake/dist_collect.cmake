# Run by the dist target (cmake/dist.cmake) with SOURCE_DIR, BINARY_DIR,
# VERSION, RELEASE_DATE, GIT and GZIP set. Makes every download and
# puts them, with SHA256SUMS, into BINARY_DIR/out.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# CPack with the time of the last commit in every archive entry, in UTC (a
# zip entry's DOS time is local time), and under umask 022: the .deb's ar
# members take their modes from the files CPack writes.
function(run_cpack)
  run(sh -c "umask 022 && exec \"$@\"" cpack
    ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} TZ=UTC ${CMAKE_CPACK_COMMAND} ${ARGN})
endfunction()

# CHANGELOG.md says what this version changed, under its own heading.
file(STRINGS ${SOURCE_DIR}/CHANGELOG.md newest REGEX "^## " LIMIT_COUNT 1)
if(NOT newest STREQUAL "## ${VERSION} (${RELEASE_DATE})")
  message(FATAL_ERROR "CHANGELOG.md's newest entry is \"${newest}\", not \"## ${VERSION} (${RELEASE_DATE})\"")
endif()

# Every time stamp that goes into a download is the last commit's: CPack
# takes it for archive entries (SOURCE_DATE_EPOCH), git archive on its own.
execute_process(COMMAND ${GIT} log -1 --format=%ct WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE)
if(changes)
  message(WARNING "The working tree has uncommitted changes: the programs are built from "
    "them, the source archive from the last commit. Release from a clean tree.")
endif()

set(packages ${BINARY_DIR}/packages)
file(REMOVE_RECURSE ${packages} ${BINARY_DIR}/out)
file(MAKE_DIRECTORY ${packages} ${BINARY_DIR}/out)

# The Windows programs, from the preset trees the Windows tests use: built
# there if they are not yet, packed as they are.
foreach(preset windows-x64 windows)
  run(${CMAKE_COMMAND} --preset ${preset})
  run(${CMAKE_COMMAND} --build --preset ${preset} --target comma2crlf)
  run_cpack(--config ${SOURCE_DIR}/build/${preset}/CPackConfig.cmake -B ${packages}/${preset})
endforeach()

# The Debian package of this tree's Linux program.
run_cpack(-G DEB --config ${BINARY_DIR}/CPackConfig.cmake -B ${packages}/deb)

# The sources of the commit: tracked files only, in git's fixed order, owned
# by root, dated by the commit, their modes not left to anyone's umask, and
# gzip without the name and time of its input.
set(source_name comma2crlf-${VERSION})
execute_process(
  COMMAND ${GIT} -c tar.umask=0022 archive --format=tar --prefix=${source_name}/ HEAD
  COMMAND ${GZIP} -9n
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_FILE ${packages}/${source_name}.tar.gz
  COMMAND_ERROR_IS_FATAL ANY)

# The packages, beside CPack's scratch folders; SHA256SUMS lists them by
# name: GLOB gives the names sorted.
file(GLOB downloads ${packages}/*/*.zip ${packages}/deb/*.deb ${packages}/*.tar.gz)
file(COPY ${downloads} DESTINATION ${BINARY_DIR}/out)
file(GLOB names RELATIVE ${BINARY_DIR}/out ${BINARY_DIR}/out/*)
foreach(name IN LISTS names)
  file(SHA256 ${BINARY_DIR}/out/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${BINARY_DIR}/out/SHA256SUMS "${sums}")
list(LENGTH names count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected four downloads, made: ${names}")
endif()
message(STATUS "dist: ${BINARY_DIR}/out\n${sums}")
