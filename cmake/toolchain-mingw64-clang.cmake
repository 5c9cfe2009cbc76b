# Cross-compiles for 64-bit Windows with clang-14, against mingw-w64's
# headers and runtime and GCC's libstdc++ (the posix thread model), linked by
# lld.
include(${CMAKE_CURRENT_LIST_DIR}/mingw64-target.cmake)

set(CMAKE_C_COMPILER   clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET   ${ZK_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZK_MINGW_TRIPLE})

# clang looks for GCC's headers and libraries below a sysroot, in a folder
# named by a version number; Debian names its mingw-w64 GCC's folder
# "12-posix", which clang does not read as one, and then falls back to the
# host's /usr/include. So the sysroot is a folder of two links, made once
# per build folder, and lies inside the build folder so that the paths it
# puts into the binaries are mapped away with the build folder's. A
# try-compile project reads this file again: it is handed the first one's
# folder rather than making its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZK_CLANG_SYSROOT)
if(NOT ZK_CLANG_SYSROOT)
  file(GLOB _zk_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${ZK_MINGW_TRIPLE}/*-posix)
  list(LENGTH _zk_gcc_dirs _zk_gcc_count)
  if(NOT _zk_gcc_count EQUAL 1)
    message(FATAL_ERROR "expected one posix GCC for ${ZK_MINGW_TRIPLE} (g++-mingw-w64-x86-64), found: ${_zk_gcc_dirs}")
  endif()
  get_filename_component(_zk_gcc_version ${_zk_gcc_dirs} NAME)
  string(REGEX REPLACE "-posix$" "" _zk_gcc_version ${_zk_gcc_version})
  set(ZK_CLANG_SYSROOT ${CMAKE_BINARY_DIR}/mingw-sysroot)
  file(MAKE_DIRECTORY ${ZK_CLANG_SYSROOT}/lib/gcc/${ZK_MINGW_TRIPLE})
  file(CREATE_LINK ${ZK_MINGW_ROOT} ${ZK_CLANG_SYSROOT}/${ZK_MINGW_TRIPLE} SYMBOLIC)
  file(CREATE_LINK ${_zk_gcc_dirs} ${ZK_CLANG_SYSROOT}/lib/gcc/${ZK_MINGW_TRIPLE}/${_zk_gcc_version} SYMBOLIC)
endif()
set(CMAKE_SYSROOT ${ZK_CLANG_SYSROOT})

# GCC's posix driver adds the thread library to every link; clang's
# driver does not.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-fuse-ld=lld -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")
