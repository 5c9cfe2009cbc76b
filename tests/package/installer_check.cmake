# The installer under Wine, on a machine of its own (a fresh prefix), case by
# case: the build's release installed into the default folder, into a folder
# of the administrator's choice with a space in its name, and with its bin
# folder already on the system PATH; each time every file and the system
# PATH checked (no empty entry, none twice, the bin entry once), the
# installed zktirnctl run by name from a new shell, then the release upgraded
# (the next release over it, the older refused over the newer) or repaired,
# where it was installed, and removed by the package or by the product code:
# its files and folder, its registry values, and only a PATH entry that the
# install added, leaving the system PATH as it was. Once, after
# scripts/seed-machine, the installed zktirnctl and the build's
# (scripts/zktirnctl) are checked to read and write one INI folder.
#   cmake -DBUILD_DIR=... -DNEXT_BUILD_DIR=... -DSOURCE_DIR=... -DVERSION=... -DNEXT_VERSION=...
#         -DWORK_DIR=... -DWINE_RUN=... -DWINEPREFIX=... -P installer_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/package_steps.cmake)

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

# msiexec(rc_var /i|/x target properties_var): runs msiexec quietly on
# target, a release's package (by its version) or a product code, with the
# properties in the variable properties_var, as an administrator types them
# in cmd ("INSTALLDIR=C:\Tools\zk tirn\" reaches msiexec as typed, which a
# Unix argument does not), and a full log named for the step.
function(msiexec rc_var action target properties_var)
  string(MAKE_C_IDENTIFIER "${step}" name)
  if(DEFINED msi_${target})
    windows_path(package ${msi_${target}})
  else()
    set(package ${target})
  endif()
  windows_path(log ${WORK_DIR}/${name}.log)
  file(WRITE ${WORK_DIR}/${name}.bat "@msiexec ${action} \"${package}\" /qn ${${properties_var}} /l*v \"${log}\"\r\n")
  windows_path(script ${WORK_DIR}/${name}.bat)
  wine(rc out cmd /c ${script})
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
  if(NOT install_dir STREQUAL default_dir AND EXISTS "${default_dir}")
    fail("files in the default folder, installed elsewhere: ${default_dir}")
  endif()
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

# Each case installs this build's release on the machine as the case before
# left it, maintains it, removes it, and must leave the machine as it found
# it. Its fields: its name; the folder below C:\ the release lands in; the
# system PATH it starts from (as found, or with the folder's bin entry
# already in it); the maintenance (upgrade: the next release over it, and
# this one refused over that; repair: a file deleted and the product
# reinstalled); the removal (by the package, or by the product code found in
# the registry); whether the installed zktirnctl is checked to share its
# settings with the build's (scripts/zktirnctl) once scripts/seed-machine has
# made the prefix a machine for them; INSTALLDIR given to msiexec /i, or -
# (given with a final
# backslash, which is not written here: in a CMake list it would escape the
# separator after it).
set(cases
  "the default folder|Program Files/zktirn|as found|upgrade|product code|shared store|-"
  "a folder with a space, repaired|Tools/zk tirn|as found|repair|package|-|C:\\Tools\\zk tirn"
  "a folder with a space, upgraded|Tools/zk tirn|as found|upgrade|product code|-|C:\\Tools\\zk tirn"
  "its bin folder on PATH before|Program Files/zktirn|with the entry|upgrade|product code|-|-")
set(default_dir "${WINEPREFIX}/drive_c/Program Files/zktirn")
set(remembered_key "HKLM\\Software\\Quor Computer Corporation\\zktirn")

# set_system_path(entries): the system PATH as given (a list of entries),
# written by a batch file: a command line argument here would be split at
# each ';'. The entries keep their %SystemRoot%, written as %% for cmd.
function(set_system_path entries)
  list(JOIN entries ";" value)
  string(REPLACE "%" "%%" value "${value}")
  file(WRITE ${WORK_DIR}/set-path.bat "@reg add \"${environment_key}\" /v PATH /t REG_EXPAND_SZ /d \"${value}\" /f\r\n")
  windows_path(script ${WORK_DIR}/set-path.bat)
  wine(rc out cmd /c ${script})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot set the system PATH (${rc}):\n${out}")
  endif()
endfunction()

# zktirnctl_run(out_var args...): the build's zktirnctl in the test's prefix,
# run by scripts/zktirnctl as a user runs it.
function(zktirnctl_run out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ZK_BUILD_DIR=${BUILD_DIR} ZK_PREFIX=${WINEPREFIX}
      ${SOURCE_DIR}/scripts/zktirnctl ${ARGN}
    WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# expect_one_store(): on a prefix that scripts/seed-machine made a machine
# for the agent, what the build's zktirnctl (scripts/zktirnctl) sets, the
# installed one (by name, from a new shell) reads, and the other way round.
function(expect_one_store)
  execute_process(COMMAND ${SOURCE_DIR}/scripts/seed-machine ${WINEPREFIX} RESULT_VARIABLE rc ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/seed-machine ${WINEPREFIX} failed (${rc}): ${out}")
  endif()
  foreach(pair "admin:poweruser" "poweruser:admin")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 first)
    list(GET pair 1 second)
    zktirnctl_run(out group set 3 ${first})
    wine(rc read cmd /c zktirnctl group get 3)
    if(NOT read MATCHES "group 3 level: ${first} ")
      fail("scripts/zktirnctl set group 3 to ${first} (${out}); the installed zktirnctl reads: ${read}")
    endif()
    wine(rc out cmd /c zktirnctl group set 3 ${second})
    zktirnctl_run(read group get 3)
    if(NOT read MATCHES "group 3 level: ${second} ")
      fail("the installed zktirnctl set group 3 to ${second} (${out}); scripts/zktirnctl reads: ${read}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# install_release(version properties_var): msiexec /i with the properties in
# the variable properties_var (a macro's own arguments would lose their
# backslashes) must succeed and leave that release where the case expects it.
macro(install_release version properties_var)
  msiexec(rc /i ${version} ${properties_var})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}); see its log in ${WORK_DIR}")
  endif()
  expect_installed(${version})
endmacro()

set(no_properties "")
set(step "new machine")
wine(rc out --fresh cmd /c exit)
system_path(machine_path)

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 path_start)
  list(GET fields 3 maintenance)
  list(GET fields 4 removal)
  list(GET fields 5 store)
  list(GET fields 6 given_dir)
  set(install_dir "${WINEPREFIX}/drive_c/${folder}")
  string(REPLACE "/" "\\" bin_entry "C:/${folder}/bin")
  set(install_args "")
  if(NOT given_dir STREQUAL "-")
    set(install_args "\"INSTALLDIR=${given_dir}\\\"")
  endif()

  set(step "${name}: the machine before")
  if(path_start STREQUAL "with the entry")
    # In the middle, where nothing about being first or last can hide it.
    set(entries "${machine_path}")
    list(INSERT entries 1 "${bin_entry}")
    set_system_path("${entries}")
  else()
    set_system_path("${machine_path}")
  endif()
  system_path(path_before)

  set(step "${name}: install ${VERSION}")
  install_release(${VERSION} install_args)
  set(installed ${VERSION})
  if(store STREQUAL "shared store")
    set(step "${name}: one store for both tools")
    expect_one_store()
  endif()

  if(maintenance STREQUAL "upgrade")
    set(step "${name}: upgrade to ${NEXT_VERSION}")
    install_release(${NEXT_VERSION} no_properties)
    set(installed ${NEXT_VERSION})
    set(step "${name}: ${VERSION} over ${NEXT_VERSION}")
    msiexec(rc /i ${VERSION} no_properties)
    if(rc EQUAL 0)
      fail("an older release installed over a newer one")
    endif()
    expect_installed(${NEXT_VERSION})
  else()
    # Wine's msiexec does not carry out /f; REINSTALL is the same repair.
    set(step "${name}: repair")
    file(REMOVE "${install_dir}/bin/zktirnctl.exe")
    set(repair_properties REINSTALL=ALL REINSTALLMODE=omus)
    install_release(${VERSION} repair_properties)
  endif()

  set(step "${name}: remove by the ${removal}")
  if(removal STREQUAL "package")
    msiexec(rc /x ${installed} no_properties)
    set(target "the package of ${installed}")
  else()
    # After an upgrade the first package no longer names an installed
    # product: the product is removed by its code, found in the registry.
    registered(versions codes)
    list(LENGTH codes count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${step}: expected one product code, found '${codes}'")
    endif()
    msiexec(rc /x ${codes} no_properties)
    set(target ${codes})
  endif()
  if(NOT rc EQUAL 0)
    fail("msiexec /x ${target} failed (${rc}); see its log in ${WORK_DIR}")
  endif()
  if(EXISTS "${install_dir}")
    file(GLOB_RECURSE left RELATIVE "${install_dir}" "${install_dir}/*")
    fail("left behind: ${install_dir} ${left}")
  endif()
  products(registered)
  if(NOT registered STREQUAL "")
    fail("still registered: ${registered}")
  endif()
  wine(rc out reg query ${remembered_key})
  if(rc EQUAL 0)
    fail("the installer's own registry values are left behind:\n${out}")
  endif()
  expect_clean_path()
  system_path(path_after)
  if(NOT path_after STREQUAL path_before)
    fail("the system PATH is\n    ${path_after}\n  and was\n    ${path_before}")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the installer under Wine:\n${failures}")
endif()
