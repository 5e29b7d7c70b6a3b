# What `cmake --install` puts where, and the packages CPack makes of it (scripts/package.sh):
# on Linux a .deb, notarix_<version>_amd64.deb; in the Windows cross build a zip,
# notarix-<version>-win64.zip.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME notarix)
set(CPACK_PACKAGE_VENDOR "Notarix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Notarix <${NOTARIX_BUG_REPORT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "verify OpenPGP detached signatures of files and signed checksum lists")
# Lines of at most 79 characters: the .deb's long description keeps them as they are, after a
# space.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "notarix checks the detached OpenPGP signatures (.asc, .sig) of files, one by"
    "one or in whole folders, against the public keys of a key file, and verifies a"
    "release in one step from its signed checksum list (SHA256SUMS with its"
    "signature, or a clear-signed list)."
    ""
    "It prints one PASS or FAIL line per file, with the signer's fingerprint or the"
    "cause of the failure, and ends with an exit status that scripts can test. RSA,"
    "DSA, ECDSA and EdDSA signatures are verified; OpenSSL does the cryptography.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    # One folder: the program, the README, our licence and OpenSSL's, whose libcrypto is linked
    # into notarix.exe.
    set(NOTARIX_OPENSSL_LICENSE "" CACHE FILEPATH
        "OpenSSL's LICENSE.txt, shipped in the zip (scripts/build-win-libcrypto.sh puts it beside libcrypto)")
    install(TARGETS notarix RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
    if(NOTARIX_OPENSSL_LICENSE)
        install(FILES ${NOTARIX_OPENSSL_LICENSE} DESTINATION . RENAME LICENSE-OpenSSL.txt)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME notarix-${PROJECT_VERSION}-win64)
else()
    # The man page carries the project's version; it and the changelog are installed compressed,
    # as Debian has them.
    configure_file(${PROJECT_SOURCE_DIR}/linux/notarix.1 ${PROJECT_BINARY_DIR}/doc/notarix.1 @ONLY)
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog_head LIMIT_COUNT 1)
    if(NOT changelog_head MATCHES "^notarix \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "packaging/debian/changelog does not start with an entry for "
                            "${PROJECT_VERSION}: ${changelog_head}")
    endif()
    set(gzipped ${PROJECT_BINARY_DIR}/doc/notarix.1.gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    find_program(NOTARIX_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/notarix.1.gz
        COMMAND ${NOTARIX_GZIP} -9nc ${PROJECT_BINARY_DIR}/doc/notarix.1 > notarix.1.gz
        DEPENDS ${PROJECT_BINARY_DIR}/doc/notarix.1
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/doc VERBATIM)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
        COMMAND ${NOTARIX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > changelog.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/doc VERBATIM)
    add_custom_target(notarix_doc ALL DEPENDS ${gzipped})
    install(FILES ${PROJECT_BINARY_DIR}/doc/notarix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Debian's layout: the licence is named in the copyright file, which points to the system's
    # copy of the Apache licence.
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                  ${PROJECT_BINARY_DIR}/doc/changelog.gz
                  ${PROJECT_SOURCE_DIR}/docs/notarix-result.schema.json
            DESTINATION ${CMAKE_INSTALL_DOCDIR})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends from the libraries the program is linked with (dpkg-shlibdeps: libc6, libssl3).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
