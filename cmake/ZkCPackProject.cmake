# Read by cpack when it runs (CPACK_PROJECT_CONFIG_FILE): the zip's entries
# carry the commit's time, so two packages of one commit are byte-identical.
include(${CPACK_ZK_CMAKE_DIR}/zk_source_date_epoch.cmake)
zk_source_date_epoch(_zk_epoch ${CPACK_ZK_SOURCE_DIR})
if(NOT _zk_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${_zk_epoch})
endif()
