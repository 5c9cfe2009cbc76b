# Signs a PE file or an installer in place with osslsigncode (SHA-256):
#   cmake -DFILE=... -DOSSLSIGNCODE=... -DCERT=... -DKEY=... [-DTIMESTAMP_URL=...]
#         [-DDESCRIPTION=...] [-DSOURCE_DIR=...] -P zk_sign_file.cmake
# (ZkSigning.cmake's ZK_SIGN_COMMAND). The signing time is the commit's
# (zk_source_date_epoch), so that signing twice gives the same file; a time
# stamp server, when given, adds its own time. The signed file is written
# beside the original and renamed over it only when osslsigncode succeeded,
# so a failed signing never leaves a half-written file in its place.
include(${CMAKE_CURRENT_LIST_DIR}/zk_source_date_epoch.cmake)

set(args sign -certs ${CERT} -key ${KEY} -h sha256)
if(DESCRIPTION)
  list(APPEND args -n ${DESCRIPTION})
endif()
if(TIMESTAMP_URL)
  list(APPEND args -ts ${TIMESTAMP_URL})
endif()
if(SOURCE_DIR)
  zk_source_date_epoch(epoch ${SOURCE_DIR})
  if(NOT epoch STREQUAL "")
    list(APPEND args -time ${epoch})
  endif()
endif()

set(signed ${FILE}.signed)
file(REMOVE ${signed})
execute_process(COMMAND ${OSSLSIGNCODE} ${args} -in ${FILE} -out ${signed}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  file(REMOVE ${signed})
  message(FATAL_ERROR "signing ${FILE} failed (${rc}):\n${out}")
endif()
file(RENAME ${signed} ${FILE})
