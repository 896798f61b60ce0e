# Installation layout and the Debian package. Included by the top-level
# CMakeLists.txt after the two programs are defined.
#
#   cmake --install build [--prefix /usr/local]   (honours DESTDIR)
#   cpack -G DEB in the build folder              (make deb does it)
include(GNUInstallDirs)

set(PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PKG_OUT ${CMAKE_BINARY_DIR}/packaging)

# Debian wants manual pages and the package changelog compressed with
# gzip -9n (no name, no time stamp, so the bytes are reproducible).
set(PKG_GZ_FILES)
foreach(src man/veilwright.1 man/veilwright-cli.1 changelog)
  get_filename_component(name ${src} NAME)
  set(out ${PKG_OUT}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PKG_OUT}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PKG_DIR}/${src} ${out}
    DEPENDS ${PKG_DIR}/${src} VERBATIM)
  list(APPEND PKG_GZ_FILES ${out})
endforeach()
add_custom_target(veilwright_packaging_files ALL DEPENDS ${PKG_GZ_FILES})

install(TARGETS veilwright veilwright-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PKG_DIR}/veilwright.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PKG_DIR}/icons/veilwright.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${PKG_DIR}/icons/veilwright-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME veilwright.png)
endforeach()
install(FILES ${PKG_OUT}/veilwright.1.gz ${PKG_OUT}/veilwright-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PKG_DIR}/veilwright-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME veilwright-cli)
install(FILES ${PKG_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veilwright)
install(FILES ${PKG_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veilwright
        RENAME changelog.Debian.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veilwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Veilwright developers <veilwright@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find sensitive items in your own files and redact them")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Veilwright finds e-mail addresses, phone numbers, IPv4 addresses, ID-like
numbers, cloud access keys, web tokens, API keys, private-key blocks and
password assignments in plain-text and source files, Word documents, PDF
files and Excel workbooks, and writes redacted copies. Every run writes
results.json, report.html and a line of audit.log. It works offline, in a
Chinese desktop window and as the command-line tool veilwright-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VEILWRIGHT_PUBLISHER_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or started at run time, so the shared-library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tkdnd, fonts-wqy-microhei, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
