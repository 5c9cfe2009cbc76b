# The 64-bit installer, package/<package name>.msi, made on every build from
# the install tree (packaging/ holds its sources):
#   cmake --build build/windows --target msi
find_program(ZK_WIXL wixl REQUIRED)
find_program(ZK_WIXL_HEAT wixl-heat REQUIRED)
# Debian's interpreter: msitools' libmsi comes as Debian's python3-gi binding.
find_program(ZK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# Identifies the product across all its releases, so that each release
# replaces the one before it. Never change it.
set(ZK_MSI_UPGRADE_CODE DFB30E04-3798-4292-A5C7-E94A71888014)

set(ZK_MSI_FILE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
set(ZK_MSI_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZK_MSI_SIGN_COMMAND "")
if(ZK_SIGNING)
  set(ZK_MSI_SIGN_COMMAND "${ZK_SIGN_COMMAND}")
endif()

# Always runs: the script keeps the existing installer when nothing that goes
# into it changed, and no file list here can go stale as install() lines are
# added.
add_custom_target(msi ALL
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${CMAKE_BINARY_DIR}/msi
    -DOUTPUT=${ZK_MSI_FILE}
    -DVERSION=${PROJECT_VERSION}
    -DUPGRADE_CODE=${ZK_MSI_UPGRADE_CODE}
    -DWXS=${ZK_MSI_SOURCE_DIR}/zktirn.wxs
    -DFINISH=${ZK_MSI_SOURCE_DIR}/finish_msi.py
    -DPYTHON=${ZK_SYSTEM_PYTHON}
    -DWIXL=${ZK_WIXL}
    -DWIXL_HEAT=${ZK_WIXL_HEAT}
    -DWINDRES=${CMAKE_RC_COMPILER}
    "-DSIGN_COMMAND=${ZK_MSI_SIGN_COMMAND}"
    -P ${ZK_MSI_SOURCE_DIR}/make_msi.cmake
  BYPRODUCTS ${ZK_MSI_FILE}
  COMMENT "Installer ${CPACK_PACKAGE_FILE_NAME}.msi"
  VERBATIM)
# Every target whose files the install step copies.
add_dependencies(msi zktirn64 zksupt64 zktirn64_msvc_implib zksupt64_msvc_implib)
if(TARGET zktirnctl)
  add_dependencies(msi zktirnctl)
endif()
