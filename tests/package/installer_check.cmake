# The installer under Wine, on a machine of its own (a fresh prefix):
# installs the build's release, checks every file and the system PATH (no
# empty entry, none twice), runs the installed zktirnctl by name from a new
# shell, installs the next release over it and checks the same again,
# refuses the older one over the newer, and removes it all, leaving the
# system PATH as it was.
#   cmake -DBUILD_DIR=... -DNEXT_BUILD_DIR=... -DVERSION=... -DNEXT_VERSION=...
#         -DWORK_DIR=... -DWINE_RUN=... -DWINEPREFIX=... -P installer_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

set(install_dir "${WINEPREFIX}/drive_c/Program Files/zktirn")
set(bin_entry "C:\\Program Files\\zktirn\\bin")
set(environment_key "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment")
set(uninstall_key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
install_tree(${BUILD_DIR} ${WORK_DIR}/tree-${VERSION})
install_tree(${NEXT_BUILD_DIR} ${WORK_DIR}/tree-${NEXT_VERSION})
set(msi_${VERSION} ${BUILD_DIR}/package/zktirn-${VERSION}-win64.msi)
set(msi_${NEXT_VERSION} ${NEXT_BUILD_DIR}/package/zktirn-${NEXT_VERSION}-win64.msi)

set(failures "")
# fail(text): notes a failure of the current step (a function, so that the
# backslashes of Windows paths in text stay as they are).
function(fail text)
  set(failures "${failures}  ${step}: ${text}\n" PARENT_SCOPE)
endfunction()

# wine(rc_var out_var args...): a new Windows process in the test's prefix,
# started in WORK_DIR, where no zktirnctl.exe lies.
function(wine rc_var out_var)
  execute_process(COMMAND ${WINE_RUN} --prefix ${WINEPREFIX} ${ARGN}
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${rc_var} ${rc} PARENT_SCOPE)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# msiexec(rc_var /i|/x version): runs msiexec quietly, with a full log
# named for the step.
function(msiexec rc_var action version)
  string(MAKE_C_IDENTIFIER "${step}" name)
  windows_path(package ${msi_${version}})
  windows_path(log ${WORK_DIR}/${name}.log)
  wine(rc out msiexec ${action} ${package} /qn /l*v ${log})
  set(${rc_var} ${rc} PARENT_SCOPE)
endfunction()

# system_path(out): the system PATH's entries, as they are.
function(system_path out)
  wine(rc text reg query ${environment_key} /v PATH)
  if(NOT text MATCHES "PATH +REG_[A-Z_]+ +([^\r\n]*)")
    message(FATAL_ERROR "no system PATH (${rc}):\n${text}")
  endif()
  # ; separates PATH entries and CMake list items alike; a trailing one
  # would be dropped by the list, so it is marked.
  string(REGEX REPLACE ";$" ";<empty>" entries "${CMAKE_MATCH_1}")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# expect_clean_path(): no empty entry in the system PATH (Wine's cmd stops
# its search there, and a program after it is not found by name), and no
# entry twice.
function(expect_clean_path)
  system_path(entries)
  set(seen "")
  foreach(entry IN LISTS entries)
    string(TOLOWER "${entry}" entry)
    if(entry STREQUAL "" OR entry STREQUAL "<empty>")
      fail("an empty entry in the system PATH: ${entries}")
    elseif(entry IN_LIST seen)
      fail("${entry} twice in the system PATH: ${entries}")
    endif()
    list(APPEND seen "${entry}")
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# expect_runs_by_name(): a new shell reads the system PATH anew and finds
# the tool by name (from WORK_DIR, where no zktirnctl.exe lies).
function(expect_runs_by_name)
  wine(rc out cmd /c zktirnctl status)
  if(NOT out MATCHES "user access level")
    fail("zktirnctl status by name (${rc}):\n${out}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# bin_entries(out): how often INSTALLDIR\bin is in the system PATH.
function(bin_entries out)
  system_path(entries)
  set(count 0)
  foreach(entry IN LISTS entries)
    string(TOLOWER "${entry}" entry)
    string(TOLOWER "${bin_entry}" wanted)
    if(entry STREQUAL wanted)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# registered(versions codes): DisplayVersion and product code of every
# registered product named zktirn; the code is the name of its key under
# Uninstall, as an administrator finds it.
function(registered versions_out codes_out)
  wine(rc text reg query ${uninstall_key} /s)
  string(REPLACE ";" "," text "${text}")
  # One line per key: its path, then its values.
  string(REGEX REPLACE "\r?\n    " "\t" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" keys "${text}")
  set(versions "")
  set(codes "")
  foreach(key IN LISTS keys)
    if(key MATCHES "\tDisplayName +REG_SZ +zktirn(\t|$)")
      string(REGEX MATCH "\tDisplayVersion +REG_SZ +([^\t]*)" version "${key}")
      list(APPEND versions "${CMAKE_MATCH_1}")
      string(REGEX MATCH "^[^\t]*\\\\([^\t\\]*)" code "${key}")
      list(APPEND codes "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${versions_out} "${versions}" PARENT_SCOPE)
  set(${codes_out} "${codes}" PARENT_SCOPE)
endfunction()

# products(out): the DisplayVersion of each.
function(products out)
  registered(versions codes)
  set(${out} "${versions}" PARENT_SCOPE)
endfunction()

# expect_installed(version): the install folder holds exactly that release's
# install tree, byte for byte; that release is the one product; PATH names
# its bin folder once.
macro(expect_installed version)
  set(tree ${WORK_DIR}/tree-${version})
  file(GLOB_RECURSE want LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  file(GLOB_RECURSE have LIST_DIRECTORIES false RELATIVE ${install_dir} ${install_dir}/*)
  list(SORT want)
  list(SORT have)
  if(NOT have STREQUAL want)
    fail("installed files:\n    ${have}\n  expected:\n    ${want}")
  endif()
  foreach(f IN LISTS want)
    if(EXISTS "${install_dir}/${f}")
      file(SHA256 ${tree}/${f} want_hash)
      file(SHA256 "${install_dir}/${f}" have_hash)
      if(NOT have_hash STREQUAL want_hash)
        fail("${f} is not the file of ${version}")
      endif()
    endif()
  endforeach()
  products(registered)
  if(NOT registered STREQUAL "${version}")
    fail("registered products '${registered}', expected only ${version}")
  endif()
  bin_entries(count)
  if(NOT count EQUAL 1)
    fail("the system PATH names ${bin_entry} ${count} times")
  endif()
  expect_clean_path()
  expect_runs_by_name()
endmacro()

# Without two different builds the upgrade would prove nothing.
foreach(binary IN ITEMS zktirn64.dll zksupt64.dll zktirnctl.exe)
  file(SHA256 ${WORK_DIR}/tree-${VERSION}/bin/${binary} old_hash)
  file(SHA256 ${WORK_DIR}/tree-${NEXT_VERSION}/bin/${binary} new_hash)
  if(old_hash STREQUAL new_hash)
    message(FATAL_ERROR "${binary} is the same in ${VERSION} and ${NEXT_VERSION}")
  endif()
endforeach()

# Both packages are 64-bit throughout: the summary names x64, and every
# component carries the 64-bit flag (wixl sets it only where Win64="yes"; a
# 32-bit component's files and registry entries would be redirected).
set(component_64bit 256)
foreach(version IN ITEMS ${VERSION} ${NEXT_VERSION})
  set(step "package ${version}")
  zk_run(msiinfo suminfo ${msi_${version}} OUTPUT_FILE ${WORK_DIR}/summary-${version}.txt)
  file(READ ${WORK_DIR}/summary-${version}.txt summary)
  if(NOT summary MATCHES "\nTemplate: x64;")
    fail("the summary names no x64 platform:\n${summary}")
  endif()
  zk_run(msiinfo export ${msi_${version}} Component OUTPUT_FILE ${WORK_DIR}/components-${version}.txt)
  # Three lines of column names, types and table name, then one row a line:
  # Component, ComponentId, Directory_, Attributes, ...
  file(STRINGS ${WORK_DIR}/components-${version}.txt rows)
  list(SUBLIST rows 3 -1 rows)
  if(rows STREQUAL "")
    fail("no components")
  endif()
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 component)
    list(GET fields 3 attributes)
    math(EXPR flag "${attributes} & ${component_64bit}")
    if(NOT flag EQUAL component_64bit)
      fail("component ${component} is not 64-bit (attributes ${attributes})")
    endif()
  endforeach()
endforeach()

set(step "new machine")
wine(rc out --fresh cmd /c exit)
system_path(path_before)

# install_release(version): msiexec /i must succeed and leave that release.
macro(install_release version)
  msiexec(rc /i ${version})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}); see its log in ${WORK_DIR}")
  endif()
  expect_installed(${version})
endmacro()

set(step "install ${VERSION}")
install_release(${VERSION})

set(step "upgrade to ${NEXT_VERSION}")
install_release(${NEXT_VERSION})

set(step "${VERSION} over ${NEXT_VERSION}")
msiexec(rc /i ${VERSION})
if(rc EQUAL 0)
  fail("an older release installed over a newer one")
endif()
expect_installed(${NEXT_VERSION})

# After an upgrade the first package no longer names an installed product:
# the product is removed by its code, found in the registry.
set(step "remove")
registered(versions codes)
list(LENGTH codes count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${step}: expected one product code, found '${codes}'")
endif()
windows_path(log ${WORK_DIR}/remove.log)
wine(rc out msiexec /x ${codes} /qn /l*v ${log})
if(NOT rc EQUAL 0)
  fail("msiexec /x ${codes} failed (${rc}); see its log in ${WORK_DIR}")
endif()
if(EXISTS "${install_dir}")
  file(GLOB_RECURSE left RELATIVE "${install_dir}" "${install_dir}/*")
  fail("left behind: ${install_dir} ${left}")
endif()
products(registered)
if(NOT registered STREQUAL "")
  fail("still registered: ${registered}")
endif()
expect_clean_path()
system_path(path_after)
if(NOT path_after STREQUAL path_before)
  fail("the system PATH is\n    ${path_after}\n  and was\n    ${path_before}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the installer under Wine:\n${failures}")
endif()
