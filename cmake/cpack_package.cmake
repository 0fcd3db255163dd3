# Binary packages of the installed tree: `cpack -G DEB` (a Debian package,
# installed under /usr) and `cpack -G TGZ` (the same tree, unpacked anywhere).
set(ZK_PACKAGE_MAINTAINER "tga.zkm developers <tga-zkm@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME zkimg)
set(CPACK_PACKAGE_VENDOR "tga.zkm developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "TGA image module for zk hosts, with its host library and zkimg")
set(CPACK_PACKAGE_DESCRIPTION
    "tga.zkm is a plug-in module that lets applications built on the zk host\n"
    "interface read and write Truevision TGA files: 8-bit colour-mapped and\n"
    "greyscale, 24- and 32-bit true-colour, uncompressed or run-length encoded.\n"
    "This package holds the module, libzkcore (the host core library that loads\n"
    "modules), zkimg (a command-line host that converts between TGA, PNG and\n"
    "PAM), and the headers, CMake package and pkg-config file to build hosts.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")

# DEB: dependencies from the shared-library scan, the library's shlibs and
# ldconfig trigger, and the package's own libzkcore known to the scan.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dynamic linker's cache is refreshed by dpkg's trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)

# A Debian package carries its copyright and changelog; the tarball does too.
set(ZK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zkimg)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ZK_INSTALL_DOCDIR})
find_program(ZK_GZIP gzip)
if(ZK_GZIP)
  set(ZK_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/package/changelog.gz)
  add_custom_command(OUTPUT ${ZK_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package
    COMMAND ${ZK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${ZK_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(zk_changelog ALL DEPENDS ${ZK_CHANGELOG_GZ})
  install(FILES ${ZK_CHANGELOG_GZ} DESTINATION ${ZK_INSTALL_DOCDIR})
endif()

include(CPack)
