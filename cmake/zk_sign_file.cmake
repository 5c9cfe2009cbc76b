# Signs one PE file or installer in place with osslsigncode (SHA-256):
#   cmake -DFILE=... -DOSSLSIGNCODE=... -DCERT=... -DKEY=...
#         [-DTIMESTAMP_URL=...] [-DDESCRIPTION=...] -P zk_sign_file.cmake
# The signed file is written beside the original under a name of its own and
# renamed over it only when osslsigncode succeeded, so a failed signing never
# leaves a half-written file in its place.
cmake_minimum_required(VERSION 3.25)

set(args sign -certs ${CERT} -key ${KEY} -h sha256)
if(DESCRIPTION)
  list(APPEND args -n ${DESCRIPTION})
endif()
if(TIMESTAMP_URL)
  list(APPEND args -ts ${TIMESTAMP_URL})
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
