# Builds the shipped files of the same sources as a newer release, signed with
# a throwaway certificate: the installer's upgrade test installs it over the
# build under test, and the signing test checks its signatures.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DTOOLCHAIN=...
#         -DGENERATOR=... -P next_build.cmake
# The build folder is kept between runs; the certificate too, since binaries
# that were not relinked keep the signature it made.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

set(cert ${WORK_DIR}/signing/cert.pem)
set(key ${WORK_DIR}/signing/key.pem)
if(NOT EXISTS ${cert} OR NOT EXISTS ${key})
  file(MAKE_DIRECTORY ${WORK_DIR}/signing)
  zk_run(openssl req -x509 -newkey rsa:2048 -nodes -days 3650
    -subj "/CN=zktirn test signing" -addext extendedKeyUsage=codeSigning
    -keyout ${key} -out ${cert})
endif()

zk_run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
  -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCHMARKS=OFF
  -DZK_VERSION_OVERRIDE=${VERSION} -DZK_SIGN_CERT=${cert} -DZK_SIGN_KEY=${key})
zk_run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
