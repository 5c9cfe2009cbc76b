# Authenticode signing, only when a certificate is given:
#   -DZK_SIGN_CERT=cert.pem -DZK_SIGN_KEY=key.pem [-DZK_SIGN_TIMESTAMP_URL=...]
# signs zktirn64.dll, zksupt64.dll and zktirnctl.exe as they are installed
# (so the install tree, the zip and the installer carry signed files; the
# build tree keeps them as linked) and then the installer. Unsigned builds
# are the default.
set(ZK_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM or DER); empty: no signing")
set(ZK_SIGN_KEY "" CACHE FILEPATH "Private key of ZK_SIGN_CERT (PEM or DER, without a password)")
set(ZK_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time stamp server for the signatures (optional)")

set(ZK_SIGNING OFF)
if(NOT ZK_SIGN_CERT STREQUAL "" OR NOT ZK_SIGN_KEY STREQUAL "")
  foreach(file IN ITEMS ZK_SIGN_CERT ZK_SIGN_KEY)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "signing needs both ZK_SIGN_CERT and ZK_SIGN_KEY: ${file} is '${${file}}'")
    endif()
  endforeach()
  find_program(ZK_OSSLSIGNCODE osslsigncode REQUIRED)
  set(ZK_SIGNING ON)
endif()

# The command that signs one file in place: cmake -DFILE=... then these.
# The installer's build and the install step both run it, so the signing
# options are spelt once.
set(ZK_SIGN_COMMAND
  -DOSSLSIGNCODE=${ZK_OSSLSIGNCODE} -DCERT=${ZK_SIGN_CERT} -DKEY=${ZK_SIGN_KEY}
  -DTIMESTAMP_URL=${ZK_SIGN_TIMESTAMP_URL} -DDESCRIPTION=${PROJECT_NAME}
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/zk_sign_file.cmake)

# zk_sign_installed(file...): signs each file, named relative to the install
# prefix, once the install step has put it there.
function(zk_sign_installed)
  if(NOT ZK_SIGNING)
    return()
  endif()
  set(arguments "")
  foreach(argument IN LISTS ZK_SIGN_COMMAND)
    string(APPEND arguments " \"${argument}\"")
  endforeach()
  foreach(file IN LISTS ARGN)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
      \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"${arguments}
      COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endfunction()
