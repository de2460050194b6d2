# Installing comma2crlf as a desktop program, and its Debian package.
# The binary, its desktop entry, its icon in the hicolor theme and its
# AppStream metainfo, all named by the application's id.
if(WIN32 OR NOT TARGET comma2crlf)
  return()
endif()

include(GNUInstallDirs)

set(COMMA2CRLF_APP_ID cz.comma2crlf.Comma2crlf)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS comma2crlf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${COMMA2CRLF_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/icons/${COMMA2CRLF_APP_ID}.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${packaging_dir}/icons/${COMMA2CRLF_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging_dir}/${COMMA2CRLF_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME comma2crlf)
set(CPACK_PACKAGE_VENDOR "comma2crlf")
set(CPACK_PACKAGE_CONTACT "comma2crlf maintainers <maintainers@comma2crlf.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY comma2crlf)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Turns a comma-separated text into one item per line\n\
comma2crlf reads curve.txt from the folder it is started in and writes\n\
curve-out.txt beside it, every comma replaced by a CR LF line break and every\n\
other byte copied as it is. One window with one Start button.")
# The libraries the binary links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, which no linker records.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
