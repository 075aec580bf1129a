# The Debian package: cmake --build BUILD --target package (scripts/package.sh) writes
# nubila_VERSION_amd64.deb. Its dependencies come from dpkg-shlibdeps over every program and
# module it holds; the menu, MIME, icon and manual caches are refreshed by the dpkg triggers of
# shared-mime-info, desktop-file-utils, hicolor-icon-theme and man-db, so no maintainer
# scripts are needed and removal leaves nothing behind.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nubila)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nubila")
set(CPACK_PACKAGE_CONTACT "Nubila developers <nubila@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for astronomical images (FITS and camera formats)")
set(CPACK_PACKAGE_DESCRIPTION
  "Nubila shows FITS files from CCD and CMOS cameras and observatories (plain, gzip- and\n tile-compressed, extensions, cubes) and common picture formats, each in its own window,\n where they can be inspected, measured, lightly edited and converted. nubila-cli gives\n scripts the same engine. Outside decoders run in a sandboxed helper process.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the X11 platform plugin of Qt.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# dlopen()ed for HCOMPRESS and PLIO tiles only; the desktop caches are refreshed by triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcfitsio10, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
