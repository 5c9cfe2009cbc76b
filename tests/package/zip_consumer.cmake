# Makes the zip package of a built tree, unpacks it, checks its layout, builds
# the consumer project in zip_consumer/ against it with the same toolchain, and
# runs the consumer and the packaged zktirnctl.exe under Wine.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DTOOLCHAIN=...
#         -DGENERATOR=... -DCPACK=... -DWINE_RUN=... -DWINEPREFIX=...
#         -P zip_consumer.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)

zk_run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
only(zip ${WORK_DIR}/cpack/*.zip zip)
# The zip holds one folder named like itself.
get_filename_component(package ${zip} NAME_WLE)
zk_run(${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${WORK_DIR}/unpacked)

set(root ${WORK_DIR}/unpacked/${package})
set(expected
  bin/zktirn64.dll bin/zksupt64.dll bin/zktirnctl.exe bin/zktirnctl.dsc.resource.json
  share/zktirn/zktirn-state.schema.json
  include/zktirn.h include/zktirn_version.h include/zksupt.h
  lib/zktirn64.dll.a lib/zksupt64.dll.a lib/zktirn64.lib lib/zksupt64.lib
  lib/cmake/zktirn/zktirnConfig.cmake lib/cmake/zktirn/zktirnConfigVersion.cmake)
file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "package layout:\n  ${found}\nexpected:\n  ${expected}")
endif()

# A cross build finds packages only below its root path, so the package is
# named directly, as a cross-building customer would.
zk_run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -Dzktirn_DIR=${root}/lib/cmake/zktirn)
zk_run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
# mingw's linker gets mingw's import library (MSVC's also links, so only the
# name shows the choice).
file(READ ${WORK_DIR}/consumer/import_library.txt implib)
if(NOT implib MATCHES "/lib/zktirn64\\.dll\\.a$")
  message(FATAL_ERROR "the package config gave a mingw consumer ${implib}")
endif()

execute_process(COMMAND ${WINE_RUN} --prefix ${WINEPREFIX} ${WORK_DIR}/consumer/zktirn_consumer.exe
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "TIRNGetSNMPSetsStatus\\(1, NULL\\) = 271")
  message(FATAL_ERROR "the consumer failed (${rc}):\n${out}")
endif()

# The packaged tool finds the packaged DLL beside it: exit code 3 would say
# it did not.
set(ENV{ZKSUPT_ROOT} "Z:${WORK_DIR}/data")
execute_process(COMMAND ${WINE_RUN} --prefix ${WINEPREFIX} ${root}/bin/zktirnctl.exe sets status --absent-ok --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"statusName\": \"ZKTIRN_STATUS_SUCCESS\"")
  message(FATAL_ERROR "the packaged zktirnctl.exe failed (${rc}):\n${out}")
endif()
