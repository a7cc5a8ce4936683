# What `cmake --install` lays out and what hosts build against: the public
# headers, the library with its log library (and elsewhere than on Windows
# the compiler module beside them), the shipped effects, the tool, a CMake
# package with the imported target facemosaic::facemosaic, a pkg-config file,
# and CPack's Debian package or Windows zip of the same tree.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/facemosaic DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS facemosaic facemosaic_log EXPORT facemosaicTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET d3dcompiler_47)
  # Loaded by name from the library's own folder.
  install(TARGETS d3dcompiler_47 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET facemosaic_cli)
  install(TARGETS facemosaic_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FACEMOSAIC_MODEL} DESTINATION ${CMAKE_INSTALL_DATADIR}/facemosaic)
  install(FILES ${PROJECT_SOURCE_DIR}/models/LICENSE.yunet DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(WIN32)
  install(TARGETS example_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/effects/ DESTINATION ${FACEMOSAIC_INSTALL_EFFECTS_DIR}/AI_FACE_MOSAIC
  PATTERN tests EXCLUDE
  PATTERN README.md EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/facemosaic)
install(EXPORT facemosaicTargets NAMESPACE facemosaic:: DESTINATION ${config_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/facemosaicConfig.cmake.in
  ${CMAKE_BINARY_DIR}/facemosaicConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/facemosaicConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/facemosaicConfig.cmake ${CMAKE_BINARY_DIR}/facemosaicConfigVersion.cmake
  DESTINATION ${config_dir})

# The .pc file finds the prefix from its own place, so the tree can move.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${pc_dir} ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/facemosaic.pc.in ${CMAKE_BINARY_DIR}/facemosaic.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/facemosaic.pc DESTINATION ${pc_dir})

set(CPACK_PACKAGE_NAME facemosaic)
set(CPACK_PACKAGE_VENDOR "facemosaic developers")
set(CPACK_PACKAGE_CONTACT "facemosaic developers <facemosaic@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Hides faces in video: a library and a command-line tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  # Dependencies from the libraries the binaries link; the CPU Vulkan driver
  # is loaded at run time, so it is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "mesa-vulkan-drivers | vulkan-icd")
endif()
include(CPack)
