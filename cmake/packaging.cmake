# Installing comma2crlf as a desktop program, and its Debian package.
# The binary, its desktop entry, its icon in the hicolor theme and its
# AppStream metainfo, all named by the application's id.
if(NOT TARGET comma2crlf)
  return()
endif()
set(CPACK_PACKAGE_VENDOR "comma2crlf")
if(COMMA2CRLF_HOST STREQUAL "win32")
  include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
  return()
endif()

include(GNUInstallDirs)

# The folders an install makes (CPack stages the package with one) would
# otherwise follow the umask of whoever builds it: group-writable under 002.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(COMMA2CRLF_APP_ID cz.comma2crlf.Comma2crlf)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS comma2crlf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version string (.comment) serves nobody once installed;
# Debian's own packages drop it as dh_strip does, and so does this install.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:comma2crlf>\"
  COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${packaging_dir}/${COMMA2CRLF_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/icons/${COMMA2CRLF_APP_ID}.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${packaging_dir}/icons/${COMMA2CRLF_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The version and its release date, set once in CMakeLists.txt, go into the
# metainfo's release entry, the Debian changelog and the manual page.
execute_process(COMMAND date -u -R -d "${COMMA2CRLF_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE COMMA2CRLF_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(${packaging_dir}/${COMMA2CRLF_APP_ID}.metainfo.xml.in
  ${CMAKE_CURRENT_BINARY_DIR}/${COMMA2CRLF_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${COMMA2CRLF_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian asks of every package: the licence in machine-readable form, the
# changelog and a manual page, the last two compressed. Compressed here at
# configure time, so that installing needs no build step of its own; gzip -n
# leaves the name and time out, so the same text always gives the same bytes.
find_program(COMMA2CRLF_GZIP gzip REQUIRED)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/comma2crlf)
foreach(text changelog comma2crlf.1)
  configure_file(${packaging_dir}/${text}.in ${CMAKE_CURRENT_BINARY_DIR}/${text} @ONLY)
  execute_process(COMMAND ${COMMA2CRLF_GZIP} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/${text}
    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/${text}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${packaging_dir}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${doc_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/comma2crlf.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian 13's lintian runs the AppStream validator and reports anything it
# says as one warning; that validator asks for a homepage, which comma2crlf
# does not have. Debian 12's lintian has no such tag and calls an override of
# a tag it does not know an error. A package is made for the release it is
# built on (its Depends name that release's libraries), so the override goes
# in when this system's lintian knows the tag, or, without lintian, on
# Debian 13 or later.
set(lintian_tags /usr/share/lintian/tags)
cmake_host_system_information(RESULT distribution_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT distribution_version QUERY DISTRIB_VERSION_ID)
if(EXISTS ${lintian_tags}/a/appstream-metadata-validation-failed.tag OR
   (NOT EXISTS ${lintian_tags} AND distribution_id STREQUAL "debian"
    AND distribution_version VERSION_GREATER_EQUAL 13))
  install(FILES ${packaging_dir}/comma2crlf.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME comma2crlf)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "comma2crlf developers <comma2crlf@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The project's name and description are the package's name and synopsis
# (CPack's defaults); this is the long description under them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "comma2crlf reads curve.txt from the folder it is started in and writes\n\
curve-out.txt beside it, every comma replaced by a CR LF line break and every\n\
other byte copied as it is. One window with one Start button; it needs a\n\
desktop session, X11 or Wayland.")
# The libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, which no linker records. On
# Debian 12 and 13 the X11 one ships in libqt6gui6, which the binary links
# anyway; qt6-qpa-plugins holds Qt's other platform plugins, and is depended
# on so that the X11 plugin stays installed should it move there. The Wayland
# one is in qt6-wayland; without it Qt falls back to X11 through Xwayland.
# The package test checks the plugins' real packages on the build machine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)

# The release's downloads, all in one folder (the dist preset).
option(COMMA2CRLF_DIST "Add the dist target: every download of the release, with SHA256SUMS" OFF)
if(COMMA2CRLF_DIST)
  include(${CMAKE_CURRENT_LIST_DIR}/dist.cmake)
endif()
