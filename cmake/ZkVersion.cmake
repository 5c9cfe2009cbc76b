# The product's version, written here and nowhere else. The public header's
# ZKTIRN_VERSION_* macros (zktirn_version.h, generated below), every version
# resource, the CMake package version, the zip's and the installer's names,
# the installer's ProductVersion and the DSC resource manifest's version all
# come from it.
#
# Windows Installer compares only the first three numbers when it decides
# whether a package is newer: raise at least the third for every release.
set(ZK_VERSION 1.0.0.0)

# Stamps another version on the same sources: builds whose result must be a
# newer release than the tree says (the installer's upgrade test) set it.
set(ZK_VERSION_OVERRIDE "" CACHE STRING "Version to stamp instead of the project's (MAJOR.MINOR.PATCH.BUILD)")
if(NOT ZK_VERSION_OVERRIDE STREQUAL "")
  set(ZK_VERSION ${ZK_VERSION_OVERRIDE})
endif()
if(NOT ZK_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "version '${ZK_VERSION}' is not MAJOR.MINOR.PATCH.BUILD")
endif()
set(ZK_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ZK_VERSION_MINOR ${CMAKE_MATCH_2})
set(ZK_VERSION_PATCH ${CMAKE_MATCH_3})
set(ZK_VERSION_BUILD ${CMAKE_MATCH_4})
# For formats that take a semantic version, three numbers (the DSC resource
# manifest): the release, as Windows Installer compares it too.
set(ZK_VERSION_SEMANTIC ${ZK_VERSION_MAJOR}.${ZK_VERSION_MINOR}.${ZK_VERSION_PATCH})

# zktirn.h includes the generated header: zktirn_headers carries this folder
# to every target that includes zktirn.h; a version resource, which includes
# only zktirn_version.h, is given it by zk_version_resource.
set(ZK_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zktirn_version.h.in
  ${ZK_GENERATED_INCLUDE_DIR}/zktirn_version.h @ONLY)

# zk_version_resource(target DESCRIPTION): gives the target the version
# resource of cmake/version_resource.rc.in, configured with its file name,
# the description and the file type (a DLL or a program) that Explorer and
# the installer show. The .rc is compiled again whenever the version changes:
# windres tells the build tool nothing of the headers it reads, so without
# this a new version would leave the old numbers in an existing build folder.
set(ZK_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in)
function(zk_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(ZK_RC_FILETYPE VFT_DLL)
    set(suffix .dll)
  elseif(type STREQUAL "EXECUTABLE")
    set(ZK_RC_FILETYPE VFT_APP)
    set(suffix .exe)
  else()
    message(FATAL_ERROR "${target}: a version resource is for a DLL or a program, not a ${type}")
  endif()
  get_target_property(ZK_RC_NAME ${target} OUTPUT_NAME)
  if(NOT ZK_RC_NAME)
    set(ZK_RC_NAME ${target})
  endif()
  set(ZK_RC_FILE ${ZK_RC_NAME}${suffix})
  set(ZK_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${ZK_RC_NAME}.rc)
  configure_file(${ZK_VERSION_RESOURCE_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${ZK_GENERATED_INCLUDE_DIR})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS ${ZK_GENERATED_INCLUDE_DIR}/zktirn_version.h)
endfunction()
