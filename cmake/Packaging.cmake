# Installation and the Debian package.
#
#   cmake --install build --prefix P    bin/sealchat, share/man/man1/sealchat.1
#   cd build && cpack -G DEB            sealchat_<version>_<arch>.deb
#
# The package's dependencies come from the shared libraries the binary
# uses (dpkg-shlibdeps), so it asks for SDL 1.2's run-time package, not the
# development one.
include(GNUInstallDirs)

set(SEALCHAT_MAINTAINER "sealchat developers <sealchat@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

install(FILES ${PROJECT_SOURCE_DIR}/doc/sealchat.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Read by the pre-build script below, which puts it into the package.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealchat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SEALCHAT_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SEALCHAT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "two-party terminal chat that secures its own channel\n\
sealchat lets two people talk over one TCP connection from their terminals.\n\
One copy is the server, the other its client; they agree a key by\n\
Diffie-Hellman over a 300-digit modulus and seal every line with AES-128\n\
in CBC mode, with a SHA-1 digest inside. Both screens show a fingerprint\n\
of the key agreement to compare aloud. IPv4 and IPv6; no files, no logs.")
# Compresses the manual page and adds the changelog in the staging tree,
# as Debian's policy asks.
set(SEALCHAT_PACKAGE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "set(SEALCHAT_PACKAGE_CHANGELOG \"${SEALCHAT_PACKAGE_CHANGELOG}\")\n"
     "set(SEALCHAT_MANDIR \"${CMAKE_INSTALL_MANDIR}\")\n"
     "set(SEALCHAT_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")\n")
include(CPack)
