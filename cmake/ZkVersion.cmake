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
# to every target that includes zktirn.h; zksupt64's version resource, which
# includes only zktirn_version.h, names it itself.
set(ZK_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zktirn_version.h.in
  ${ZK_GENERATED_INCLUDE_DIR}/zktirn_version.h @ONLY)

# zk_version_resources(rc...): these .rc files (of the calling folder) are
# compiled again whenever the version changes. windres tells the build tool
# nothing of the headers it reads, so without this a new version would leave
# the old numbers in every version resource of an existing build folder.
function(zk_version_resources)
  set_source_files_properties(${ARGN} PROPERTIES
    OBJECT_DEPENDS ${ZK_GENERATED_INCLUDE_DIR}/zktirn_version.h)
endfunction()
