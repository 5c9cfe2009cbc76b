# Makes the 64-bit installer from a build's install tree:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DOUTPUT=....msi
#         -DVERSION=... -DUPGRADE_CODE=... -DWXS=zktirn.wxs -DFINISH=finish_msi.py
#         -DPYTHON=... -DWIXL=... -DWIXL_HEAT=... -DWINDRES=...
#         [-DSIGN_COMMAND=...] -P make_msi.cmake
# The installer holds exactly what the install step puts into a prefix. When
# neither that tree nor anything else the installer is made from changed, the
# existing installer is kept.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/zk_run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/zk_source_date_epoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/zk_version_resource.cmake)

# Every step runs in WORK_DIR: wixl finds the files only through a path
# relative to the folder it runs in.
function(run)
  zk_run(${ARGN} WORKING_DIRECTORY ${WORK_DIR})
endfunction()

set(stage ${WORK_DIR}/stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT files)

# Everything the package's content depends on. The package code is derived
# from it, so two different packages never share one and two builds of the
# same inputs always do.
file(SHA256 ${WXS} wxs_hash)
file(SHA256 ${FINISH} finish_hash)
file(SHA256 ${CMAKE_CURRENT_LIST_FILE} script_hash)
set(inputs "${VERSION}\n${UPGRADE_CODE}\n${wxs_hash}\n${finish_hash}\n${script_hash}\n")
foreach(f IN LISTS files)
  file(SHA256 ${stage}/${f} hash)
  string(APPEND inputs "${hash} ${f}\n")
endforeach()
zk_source_date_epoch(epoch ${SOURCE_DIR})
string(APPEND inputs "${epoch}\n")
string(SHA256 inputs_hash "${inputs}")

set(stamp ${WORK_DIR}/inputs.sha256)
string(SHA256 stamp_value "${inputs_hash}\n${SIGN_COMMAND}")
if(EXISTS ${OUTPUT} AND EXISTS ${stamp})
  file(READ ${stamp} previous)
  if(previous STREQUAL stamp_value)
    return()
  endif()
endif()
file(REMOVE ${stamp})

string(UUID product_code NAMESPACE ${UPGRADE_CODE} NAME "ProductCode ${VERSION}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${UPGRADE_CODE} NAME "PackageCode ${inputs_hash}" TYPE SHA1 UPPER)

list(TRANSFORM files PREPEND ${stage}/ OUTPUT_VARIABLE listing)
list(JOIN listing "\n" listing)
file(WRITE ${WORK_DIR}/files.txt "${listing}\n")
run(${WIXL_HEAT} --prefix ${stage}/ --directory-ref INSTALLDIR --component-group InstallTree
  --var var.Stage --win64 INPUT_FILE ${WORK_DIR}/files.txt OUTPUT_FILE ${WORK_DIR}/files.wxs)
# wixl-heat names folders by a hash of their absolute path; two builds in
# different folders must give the same package, so folders are renamed by
# their place in the (sorted) listing. File and component ids depend only on
# the path below the stage.
file(READ ${WORK_DIR}/files.wxs fragment)
set(n 0)
while(fragment MATCHES "Directory Id=\"(dir[0-9A-F]+)\"")
  math(EXPR n "${n} + 1")
  string(REPLACE "\"${CMAKE_MATCH_1}\"" "\"InstallTree_dir${n}\"" fragment "${fragment}")
endwhile()
file(WRITE ${WORK_DIR}/files.wxs "${fragment}")

# The cabinet stores each file's time: the commit's, not the install's.
if(NOT epoch STREQUAL "")
  list(TRANSFORM files PREPEND ${stage}/ OUTPUT_VARIABLE staged)
  run(touch -d @${epoch} ${staged})
endif()

set(msi ${WORK_DIR}/${VERSION}.msi)
file(REMOVE ${msi})
run(${WIXL} -a x64 -D Win64=yes -D Stage=stage -D Version=${VERSION}
  -D ProductCode=${product_code} -D UpgradeCode=${UPGRADE_CODE}
  -o ${msi} ${WXS} ${WORK_DIR}/files.wxs)

set(finish_args --package-code "{${package_code}}")
if(NOT epoch STREQUAL "")
  list(APPEND finish_args --time ${epoch})
endif()
foreach(f IN LISTS files)
  if(f MATCHES "\\.(dll|exe)$")
    zk_read_version_resource(resource ${stage}/${f} ${WINDRES})
    get_filename_component(name ${f} NAME)
    list(APPEND finish_args --file-version "${name}=${resource_FILEVERSION},${resource_LANGUAGE}")
  endif()
endforeach()
run(${PYTHON} ${FINISH} ${msi} ${finish_args})

if(SIGN_COMMAND)
  run(${CMAKE_COMMAND} -DFILE=${msi} ${SIGN_COMMAND})
endif()

# The package folder holds the installer of this build's version only.
get_filename_component(package_dir ${OUTPUT} DIRECTORY)
file(GLOB earlier ${package_dir}/*.msi)
if(earlier)
  file(REMOVE ${earlier})
endif()
file(RENAME ${msi} ${OUTPUT})
file(WRITE ${stamp} "${stamp_value}")
