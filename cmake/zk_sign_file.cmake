# zk_sign_file(file OSSLSIGNCODE exe CERT cert KEY key [TIMESTAMP_URL url]
#              [DESCRIPTION text] [SOURCE_DIR dir]):
# signs a PE file or an installer in place with osslsigncode (SHA-256). The
# signing time is the commit's (zk_source_date_epoch), so that signing twice
# gives the same file; a time stamp server, when given, adds its own time.
# The signed file is written beside the original and renamed over it only
# when osslsigncode succeeded, so a failed signing never leaves a half-written
# file in its place. As a script:
#   cmake -DFILE=... -DOSSLSIGNCODE=... -DCERT=... -DKEY=... [-DTIMESTAMP_URL=...]
#         [-DDESCRIPTION=...] [-DSOURCE_DIR=...] -P zk_sign_file.cmake
include(${CMAKE_CURRENT_LIST_DIR}/zk_source_date_epoch.cmake)

function(zk_sign_file file)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OSSLSIGNCODE;CERT;KEY;TIMESTAMP_URL;DESCRIPTION;SOURCE_DIR" "")
  set(args sign -certs ${ARG_CERT} -key ${ARG_KEY} -h sha256)
  if(ARG_DESCRIPTION)
    list(APPEND args -n ${ARG_DESCRIPTION})
  endif()
  if(ARG_TIMESTAMP_URL)
    list(APPEND args -ts ${ARG_TIMESTAMP_URL})
  endif()
  if(ARG_SOURCE_DIR)
    zk_source_date_epoch(epoch ${ARG_SOURCE_DIR})
    if(NOT epoch STREQUAL "")
      list(APPEND args -time ${epoch})
    endif()
  endif()

  set(signed ${file}.signed)
  file(REMOVE ${signed})
  execute_process(COMMAND ${ARG_OSSLSIGNCODE} ${args} -in ${file} -out ${signed}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    file(REMOVE ${signed})
    message(FATAL_ERROR "signing ${file} failed (${rc}):\n${out}")
  endif()
  file(RENAME ${signed} ${file})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zk_sign_file(${FILE} OSSLSIGNCODE ${OSSLSIGNCODE} CERT ${CERT} KEY ${KEY}
    TIMESTAMP_URL "${TIMESTAMP_URL}" DESCRIPTION "${DESCRIPTION}" SOURCE_DIR "${SOURCE_DIR}")
endif()
