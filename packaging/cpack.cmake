# The Debian package "encdec", made by CPack from what `cmake --install`
# installs (the programs, and packaging/CMakeLists.txt's files) under /usr.
# scripts/package.sh builds it; its dependencies are computed from the
# programs by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
# CPack packs the tree as it is built, without first building every target
# (the tests and benchmarks included): scripts/package.sh builds what it packs,
# and the package test packs the tree the tests were built in while they run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME encdec)
set(CPACK_PACKAGE_VENDOR "The encdec developers")
set(ENCDEC_PACKAGE_MAINTAINER
    "The encdec developers <maintainers@users.noreply.c-seed-1cca578a.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ENCDEC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # encdec_<version>_<arch>.deb
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt texts and files with a password")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "encdec encrypts and decrypts texts and files with a password, in a window
(encdec-gui) or on the command line (encdec). It reads and writes the stored
forms of seven legacy algorithms (BlowFish, Crypto API, DES, Gost, RC4,
SkipJack and Tea) byte for byte, so that old encrypted texts and files can be
opened again, and the modern age format for anything new.
.
The legacy algorithms do not protect new secrets by today's standards.")
if(ENCDEC_GUI)
  # Qt loads its display plugins at run time, out of dpkg-shlibdeps' sight.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
  # Native Wayland; without it the window opens through XWayland. Only
  # suggested: it brings Qt Quick and a dozen packages along.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-wayland)
endif()

include(CPack)
