# The Debian package, made by `cpack -G DEB` (or the `package` target) from the install rules.
# Its dependencies are read off the installed executables by dpkg-shlibdeps (from dpkg-dev), so
# they name the library packages of the system that built it, at the versions it was built with.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUORVEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavrel Private Limited")
set(CPACK_PACKAGE_CONTACT "Kavrel Private Limited")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "web browser that asks several AI services at once and scores how far they agree")
# Debian shows the long description as it stands, so its lines are kept short.
set(CPACK_PACKAGE_DESCRIPTION
    "${QUORVEX_PRODUCT_NAME}, The Truth Prism, is a desktop web browser on GTK
and WebKitGTK. Its AI page sends one question straight to several
large-language-model services with the user's own keys and scores how far
their answers agree. It also has a JavaScript sandbox, a rendering-engine
setting, a self-test page and a hub of small games for children.")

# The program finds its files relative to its own executable, so the package may install it
# under /usr whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed executables carry no debug information: it would name the folders of the build.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kavrel.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pages draw their symbols with colour emoji; without the font they show empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")

include(CPack)
