# Install layout and the zip package:
#   bin/      zktirn64.dll, zksupt64.dll, zktirnctl.exe and its DSC resource
#             manifest zktirnctl.dsc.resource.json
#   share/zktirn/  zktirn-state.schema.json, the schema of zktirnctl's state
#             document
#   include/  zktirn.h, zksupt.h
#   lib/      import libraries: zktirn64.lib, zksupt64.lib (MSVC),
#             zktirn64.dll.a, zksupt64.dll.a (mingw-w64)
#   lib/cmake/zktirn/  the package config: find_package(zktirn) gives the
#             imported targets zktirn::zktirn and zktirn::zksupt
# and the installer (ZkMsi.cmake) with the same layout.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(ZkSigning)
include(ZkImportLibraries)

set(ZK_PACKAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zktirn)

# The package config declares the imported targets itself: an exported
# zktirn64 would drag in the build-tree targets behind zksupt64 as well.
install(TARGETS zktirn64 zksupt64
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
zk_sign_installed(${CMAKE_INSTALL_BINDIR}/zktirn64.dll ${CMAKE_INSTALL_BINDIR}/zksupt64.dll)
zk_msvc_import_library(zktirn64)
zk_msvc_import_library(zksupt64)
install(FILES ${PROJECT_SOURCE_DIR}/configlibrary/zktirn/include/zktirn.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${ZK_GENERATED_INCLUDE_DIR}/zktirn_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/supportlibrary/include/zksupt.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET zktirnctl)
  install(TARGETS zktirnctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ZK_DSC_MANIFEST} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ZK_STATE_SCHEMA} DESTINATION ${CMAKE_INSTALL_DATADIR}/zktirn)
  zk_sign_installed(${CMAKE_INSTALL_BINDIR}/zktirnctl.exe)
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zktirnConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/zktirnConfig.cmake
  INSTALL_DESTINATION ${ZK_PACKAGE_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zktirnConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/zktirnConfig.cmake
  ${CMAKE_BINARY_DIR}/package/zktirnConfigVersion.cmake
  DESTINATION ${ZK_PACKAGE_CMAKE_DIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zktirn)
set(CPACK_PACKAGE_VENDOR "Quor Computer Corporation")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Agent configuration library zktirn64.dll, its support library and zktirnctl")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/ZkCPackProject.cmake)
set(CPACK_ZK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_ZK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(ZkMsi)
include(CPack)
