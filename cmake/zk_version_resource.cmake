# zk_read_version_resource(prefix file windres): reads a PE file's version
# resource back (windres decompiles it) and sets, in the caller's scope,
#   <prefix>_FILEVERSION, <prefix>_PRODUCTVERSION   the fixed numbers, as A.B.C.D
#   <prefix>_FileVersion, <prefix>_ProductVersion   the strings
#   <prefix>_LANGUAGE                               the first translation, decimal
# It stops the script when the file has no version resource.
function(zk_read_version_resource prefix file windres)
  execute_process(COMMAND ${windres} -i ${file} -O rc
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the resources of ${file}: ${err}")
  endif()
  foreach(field IN ITEMS FILEVERSION PRODUCTVERSION)
    if(NOT text MATCHES "${field} ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)")
      message(FATAL_ERROR "${file} has no version resource")
    endif()
    set(${prefix}_${field} ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4} PARENT_SCOPE)
  endforeach()
  foreach(name IN ITEMS FileVersion ProductVersion)
    string(REGEX MATCH "VALUE \"${name}\", \"([^\"]*)\"" found "${text}")
    set(${prefix}_${name} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endforeach()
  if(NOT text MATCHES "\"Translation\", (0x[0-9a-fA-F]+)")
    message(FATAL_ERROR "${file}'s version resource names no language")
  endif()
  math(EXPR language "${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  set(${prefix}_LANGUAGE ${language} PARENT_SCOPE)
endfunction()
