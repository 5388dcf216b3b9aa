# The Debian package: `cmake --build BUILD --target package` writes
# vistamorph_VERSION-RELEASE_amd64.deb into BUILD, holding what
# `cmake --install` installs, under /usr. data/package holds the files
# Debian asks of every package besides the program's own.
include(GNUInstallDirs)

set(VM_PACKAGE_RELEASE 1)
set(VM_MAINTAINER
    "The Vistamorph team <vistamorph@users.noreply.example.org>")
set(vm_package_dir ${PROJECT_SOURCE_DIR}/data/package)

# The newest changelog entry names the version that is packaged; a package
# whose changelog speaks of another is a mistake made when bumping one.
file(STRINGS ${vm_package_dir}/changelog vm_changelog_head LIMIT_COUNT 1)
set(vm_package_version ${PROJECT_VERSION}-${VM_PACKAGE_RELEASE})
if(NOT vm_changelog_head MATCHES "^vistamorph \\(${vm_package_version}\\) ")
  message(FATAL_ERROR "data/package/changelog does not begin with version "
                      "${vm_package_version}: ${vm_changelog_head}")
endif()

# Debian wants the changelog compressed at the highest level and without a
# time stamp, so that the same source gives the same package.
set(vm_changelog_gz ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${vm_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh
          ${vm_package_dir}/changelog ${vm_changelog_gz}
  DEPENDS ${vm_package_dir}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(vistamorph_changelog ALL DEPENDS ${vm_changelog_gz})
install(FILES ${vm_package_dir}/copyright ${vm_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${vm_package_dir}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vistamorph)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistamorph)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vistamorph team")
set(CPACK_PACKAGE_CONTACT ${VM_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
# Folders as Debian has them, whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture resizer to a fixed size")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vistamorph stretches pictures to 600x400, 800x600 or 1024x768 and saves\n"
    "them as JPEG, BMP, PNG or WebP. Its small window takes BMP, icon, PCX,\n"
    "JPEG, PNG, WebP and GIF files dragged onto it and offers each result in\n"
    "a save dialog; vistamorph-convert does the same for batches of files\n"
    "and scripts, and can also keep the aspect ratio.\n"
    "\n"
    "Right-click actions in Dolphin, Nemo, Caja and Nautilus shrink the\n"
    "selected pictures to one of the three sizes or open them in the window.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VM_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vistamorph.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The Nautilus actions need its Python bindings; the others only the file
# manager that reads them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus")
# The file-manager actions tell their end through notify-send where it is.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnotify-bin")
set(CPACK_DEBIAN_PACKAGE_ENHANCES "nautilus, nemo, caja, dolphin")

include(CPack)

# The package built, checked, installed, used and purged as a user would.
if(VM_TESTS)
  add_test(NAME package_test
           COMMAND ${vm_package_dir}/package_test.sh ${PROJECT_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR}/package-test ${VM_APP_ID})
  set_tests_properties(package_test PROPERTIES
    LABELS process
    TIMEOUT 900
    PROCESSORS 4  # its own build runs four compilers
    SKIP_RETURN_CODE 77)
endif()
