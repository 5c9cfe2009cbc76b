# MSVC import libraries (zktirn64.lib, zksupt64.lib) beside mingw's .dll.a.
# MSVC's link.exe can build a broken import directory from binutils-made
# import libraries; llvm-dlltool writes the short import format that MSVC's
# own lib.exe writes, from the same .def that the DLL is linked with.
find_program(ZK_DLLTOOL llvm-dlltool-14 REQUIRED)

# zk_msvc_import_library(target): builds lib/<target>.lib from the .def
# among the target's sources and installs it into lib/.
function(zk_msvc_import_library target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "\\.def$")
  list(LENGTH sources count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${target} has ${count} .def files among its sources; one is needed")
  endif()
  cmake_path(ABSOLUTE_PATH sources BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE def)
  set(implib ${ZK_LIB_DIR}/${target}.lib)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${ZK_DLLTOOL} -m i386:x86-64 -d ${def} -l ${implib}
    DEPENDS ${def}
    COMMENT "MSVC import library ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_implib ALL DEPENDS ${implib})
  install(FILES ${implib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
