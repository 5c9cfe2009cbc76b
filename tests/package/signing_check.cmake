# A build made with -DZK_SIGN_CERT/-DZK_SIGN_KEY (next_build.cmake) installs
# both DLLs and the tool with valid signatures and makes a signed installer;
# one changed byte breaks each signature; a build without a certificate signs
# nothing.
#   cmake -DSIGNED_BUILD_DIR=... [-DUNSIGNED_BUILD_DIR=...] -DCERT=... -DWORK_DIR=...
#         -P signing_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

set(failures "")

# verifies(out file): whether osslsigncode accepts file's signature as made
# by a certificate in CERT.
function(verifies out file)
  execute_process(COMMAND osslsigncode verify -CAfile ${CERT} -in ${file}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# flipped(out file): a copy of file with its middle byte changed, where code,
# data or the installer's cabinet lie, never the signature itself.
function(flipped out file)
  get_filename_component(name ${file} NAME)
  set(copy ${WORK_DIR}/flipped-${name})
  file(COPY_FILE ${file} ${copy})
  file(SIZE ${copy} size)
  math(EXPR middle "${size} / 2")
  file(READ ${copy} byte OFFSET ${middle} LIMIT 1 HEX)
  if(byte STREQUAL "5a")
    set(other "\\245")
  else()
    set(other "Z")
  endif()
  execute_process(COMMAND sh -c "printf '${other}' | dd of='${copy}' bs=1 seek=${middle} conv=notrunc status=none"
    RESULT_VARIABLE rc)
  file(READ ${copy} changed OFFSET ${middle} LIMIT 1 HEX)
  if(NOT rc EQUAL 0 OR changed STREQUAL byte)
    message(FATAL_ERROR "cannot change a byte of ${copy}")
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# shipped(out build_dir): the binaries a build installs, and its installer.
function(shipped out build_dir)
  get_filename_component(name ${build_dir} NAME)
  set(root ${WORK_DIR}/installed-${name})
  install_tree(${build_dir} ${root})
  only(msi ${build_dir}/package/*.msi installer)
  set(${out} ${root}/bin/zktirn64.dll ${root}/bin/zksupt64.dll ${root}/bin/zktirnctl.exe ${msi}
    PARENT_SCOPE)
endfunction()

shipped(signed ${SIGNED_BUILD_DIR})
foreach(file IN LISTS signed)
  verifies(ok ${file})
  if(NOT ok)
    string(APPEND failures "  ${file}: no valid signature\n")
  endif()
  flipped(copy ${file})
  verifies(ok ${copy})
  if(ok)
    string(APPEND failures "  ${file}: the signature still verifies with a byte changed\n")
  endif()
endforeach()

set(unsigned "")
if(UNSIGNED_BUILD_DIR)
  shipped(unsigned ${UNSIGNED_BUILD_DIR})
endif()
foreach(file IN LISTS unsigned)
  execute_process(COMMAND osslsigncode extract-signature -in ${file} -out ${WORK_DIR}/extracted
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    string(APPEND failures "  ${file}: signed in a build without a certificate\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "signing:\n${failures}")
endif()
