# Installs a build, builds msvc_consumer/ against the installed package in
# MSVC mode (clang-14 for x86_64-pc-windows-msvc, lld-link-14, no C runtime)
# and runs it under Wine.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=...
#         -DWINE_RUN=... -DWINEPREFIX=... -P msvc_consumer.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

set(root ${WORK_DIR}/installed)
install_tree(${BUILD_DIR} ${root})

# Each .lib holds one short import object (as MSVC's lib.exe writes them;
# mingw's .dll.a holds full COFF objects) for every export of its DLL.
foreach(dll IN ITEMS zktirn64 zksupt64)
  execute_process(COMMAND llvm-readobj-14 --coff-exports ${root}/bin/${dll}.dll OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "Name: [A-Za-z0-9_]+" exports "${listing}")
  list(TRANSFORM exports REPLACE "^Name: " "")
  execute_process(COMMAND llvm-readobj-14 ${root}/lib/${dll}.lib OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "Format: COFF-import-file\nType: code\nName type: name\nSymbol: __imp_[A-Za-z0-9_]+"
    imports "${listing}")
  list(TRANSFORM imports REPLACE "^.*__imp_" "")
  list(SORT exports)
  list(SORT imports)
  if(exports STREQUAL "" OR NOT imports STREQUAL exports)
    message(FATAL_ERROR "${dll}.lib imports by short import objects:\n  ${imports}\n${dll}.dll exports:\n  ${exports}")
  endif()
endforeach()

set(build ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${build})
zk_run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
  -DCMAKE_TOOLCHAIN_FILE=${CONSUMER_DIR}/toolchain-clang-msvc.cmake
  -DCMAKE_BUILD_TYPE=Release -Dzktirn_DIR=${root}/lib/cmake/zktirn)
zk_run(${CMAKE_COMMAND} --build ${build})

file(STRINGS ${build}/import_libraries.txt implibs)
if(NOT implibs STREQUAL "${root}/lib/zktirn64.lib;${root}/lib/zksupt64.lib")
  message(FATAL_ERROR "the package config gave an MSVC consumer:\n  ${implibs}")
endif()

# Nothing of any C runtime: the program imports from the two DLLs and the
# kernel only.
set(program ${build}/zktirn_msvc_consumer.exe)
execute_process(COMMAND llvm-readobj-14 --coff-imports ${program} OUTPUT_VARIABLE imports)
string(REGEX MATCHALL "Name: [^\n]+" imported "${imports}")
list(SORT imported)
if(NOT imported STREQUAL "Name: kernel32.dll;Name: zksupt64.dll;Name: zktirn64.dll")
  message(FATAL_ERROR "the MSVC consumer imports:\n  ${imported}")
endif()

file(COPY ${root}/bin/zktirn64.dll ${root}/bin/zksupt64.dll DESTINATION ${build})
execute_process(COMMAND ${WINE_RUN} --prefix ${WINEPREFIX} ${program}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "all answers as expected")
  message(FATAL_ERROR "the MSVC consumer failed (${rc}):\n${out}${err}")
endif()
