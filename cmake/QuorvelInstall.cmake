# `cmake --install` and the Debian package put the deliverables where a Linux desktop and its
# hosts look: the application as the command `quorvel` with its menu entry, icon and AppStream
# metadata under the prefix, and the VST3 bundle in <prefix>/lib/vst3, a folder every VST3 host
# searches for the prefixes /usr and /usr/local. An install for one user names ~/.vst3 instead.
include(GNUInstallDirs)
set(QUORVEL_VST3_DIR lib/vst3 CACHE STRING
    "Where the VST3 bundle is installed: relative to the prefix, or absolute ($HOME/.vst3 for one user)")

install(PROGRAMS $<TARGET_FILE:Quorvel_Standalone> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quorvel)
install(DIRECTORY $<TARGET_GENEX_EVAL:Quorvel_VST3,$<TARGET_PROPERTY:Quorvel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>
    DESTINATION ${QUORVEL_VST3_DIR} USE_SOURCE_PERMISSIONS)

# `cmake --install --strip` and the package leave out the binaries' symbol tables, as Debian's
# packages do. CMake strips only what install(TARGETS) puts down, not these copies.
if(IS_ABSOLUTE "${QUORVEL_VST3_DIR}")
    set(vst3_folder "${QUORVEL_VST3_DIR}")
else()
    set(vst3_folder "\${CMAKE_INSTALL_PREFIX}/${QUORVEL_VST3_DIR}")
endif()
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}${vst3_folder}/Quorvel.vst3/*.so\")
        foreach(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\" \${binaries})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

set(QUORVEL_APP_ID com.brelt.Quorvel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The menu entry starts the command by its installed path, so that an install for one user works
# before ~/.local/bin is on the PATH. The prefix is known only as the install runs.
install(CODE "
    set(QUORVEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${QUORVEL_APP_ID}.desktop.in\"
                   \"${PROJECT_BINARY_DIR}/packaging/${QUORVEL_APP_ID}.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/packaging/${QUORVEL_APP_ID}.desktop\")")

# `cpack -G DEB` in the build folder: the same install under /usr. The package depends on what
# dpkg-shlibdeps finds the two binaries linked against, and on the X11 libraries the framework
# opens at run time (dlopen), which no linker records; the install test checks both lists.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Brelt)
set(CPACK_PACKAGE_CONTACT Brelt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mastering assistant for finished mixes (application and VST3 plug-in)")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Quorvel measures a finished mix (integrated loudness, loudness range, true"
    "peak, sample peak, DC offset, L/R correlation), lists findings about it and"
    "computes a master for -14 LUFS under a -1 dBTP true-peak ceiling, with an"
    "optional reference-match EQ and true-peak limiter. It compares original and"
    "master at equal loudness and exports the master as WAV. It comes as a"
    "standalone application and a VST3 plug-in.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install then runs with the prefix /usr itself, so that the menu entry names /usr/bin.
set(CPACK_SET_DESTDIR ON)
# A build configured for one user (an absolute QUORVEL_VST3_DIR) makes no package.
set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxss1")
# The window's text is drawn with DejaVu Sans; a run without a display draws none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
include(CPack)
