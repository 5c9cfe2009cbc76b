# Checks that one build carries one version everywhere: the version
# resources of both DLLs and the tool, the installed header, the CMake
# package version, the DSC resource manifest's version, the zip's name and its
# folder, the installer's name, its ProductVersion and its file versions.
#   cmake -DVERSION=... -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -DWINDRES=...
#         -P version_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/zk_version_resource.cmake)

set(mismatches "")
# expect(what actual): notes a place whose version is not VERSION.
function(expect what actual)
  if(NOT actual STREQUAL VERSION)
    set(mismatches "${mismatches}  ${what}: '${actual}'\n" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/installed)
install_tree(${BUILD_DIR} ${root})
set(binaries zktirn64.dll zksupt64.dll zktirnctl.exe)

foreach(binary IN LISTS binaries)
  zk_read_version_resource(res ${root}/bin/${binary} ${WINDRES})
  foreach(field IN ITEMS FILEVERSION PRODUCTVERSION FileVersion ProductVersion)
    expect("${binary} ${field}" "${res_${field}}")
  endforeach()
endforeach()

file(STRINGS ${root}/include/zktirn_version.h macros REGEX "#define ZKTIRN_VERSION_")
set(numbers "")
foreach(part IN ITEMS MAJOR MINOR PATCH BUILD)
  string(REGEX MATCH "ZKTIRN_VERSION_${part} ([0-9]+)" found "${macros}")
  list(APPEND numbers "${CMAKE_MATCH_1}")
endforeach()
list(JOIN numbers "." numbers)
expect("zktirn_version.h ZKTIRN_VERSION_MAJOR.._BUILD" "${numbers}")
string(REGEX MATCH "ZKTIRN_VERSION_STRING \"([^\"]*)\"" found "${macros}")
expect("zktirn_version.h ZKTIRN_VERSION_STRING" "${CMAKE_MATCH_1}")

set(PACKAGE_FIND_VERSION ${VERSION})
include(${root}/lib/cmake/zktirn/zktirnConfigVersion.cmake)
expect("zktirnConfigVersion.cmake PACKAGE_VERSION" "${PACKAGE_VERSION}")

# The DSC resource manifest takes a semantic version: the first three numbers.
file(READ ${root}/bin/zktirnctl.dsc.resource.json manifest)
string(JSON manifest_version GET "${manifest}" version)
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" release "${VERSION}")
if(NOT manifest_version STREQUAL release)
  string(APPEND mismatches
    "  zktirnctl.dsc.resource.json version: '${manifest_version}', expected ${release}\n")
endif()

# name-version-win64.ext: the version in an artefact's name.
macro(expect_named what path)
  get_filename_component(name ${path} NAME)
  if(name MATCHES "^zktirn-(.*)-win64\\.(zip|msi)$")
    expect("${what} ${name}" "${CMAKE_MATCH_1}")
  else()
    string(APPEND mismatches "  ${what}: '${name}' is not zktirn-VERSION-win64\n")
  endif()
endmacro()

zk_run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/cpack)
only(zip ${WORK_DIR}/cpack/*.zip zip)
expect_named("zip" ${zip})

only(msi ${BUILD_DIR}/package/*.msi installer)
expect_named("installer" ${msi})
execute_process(COMMAND msiinfo export ${msi} Property OUTPUT_VARIABLE properties)
string(REGEX MATCH "\nProductVersion\t([^\n]*)" found "${properties}")
expect("installer ProductVersion" "${CMAKE_MATCH_1}")
execute_process(COMMAND msiinfo export ${msi} File OUTPUT_VARIABLE file_table)
foreach(binary IN LISTS binaries)
  string(REGEX MATCH "\t${binary}\t[0-9]+\t([^\t]*)\t" found "${file_table}")
  expect("installer File.Version of ${binary}" "${CMAKE_MATCH_1}")
endforeach()

if(NOT mismatches STREQUAL "")
  message(FATAL_ERROR "these do not carry the version ${VERSION}:\n${mismatches}")
endif()
