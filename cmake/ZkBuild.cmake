# Build conventions shared by every target of the project.

set(ZK_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(ZK_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
# Windows looks for a program's DLLs in the program's own folder first, so
# every DLL and program lands in one folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZK_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${ZK_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${ZK_LIB_DIR})

option(ZK_SANITIZE "Native builds: AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(WIN32 AND NOT MINGW)
  message(FATAL_ERROR "the Windows build takes a mingw-w64 tool chain (GCC or clang): cmake --preset windows")
endif()

if(WIN32)
  # The flags below are those of the mingw-w64 drivers, which GCC's and
  # clang's spell alike.
  # Self-contained binaries: libgcc, libstdc++ and winpthread linked in, so
  # nothing but system DLLs (and zksupt64.dll) is imported.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # Reproducible binaries: two builds of one commit in different folders are
  # byte-identical. The linker writes no time stamp (COFF header, export
  # directory), so the header checksum, taken over the file, agrees too;
  # __FILE__ and debug information name files relative to the source and
  # build folders.
  add_link_options(-Wl,--no-insert-timestamp)
  add_compile_options(
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>)

  set(ZK_WINEPREFIX "" CACHE PATH "Wine prefix in which tests and tools run (empty: a cache folder)")
  if(ZK_WINEPREFIX STREQUAL "")
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      set(_zk_cache $ENV{XDG_CACHE_HOME})
    else()
      set(_zk_cache $ENV{HOME}/.cache)
    endif()
    string(SHA1 _zk_build_id "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${_zk_build_id}" 0 12 _zk_build_id)
    set(ZK_WINEPREFIX ${_zk_cache}/zktirn/wineprefix-${_zk_build_id})
  endif()
  set(ZK_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZK_WINE_RUN} --prefix ${ZK_WINEPREFIX})
elseif(ZK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings as errors for the project's own code (never for copied libraries),
# with each compiler's own checks on top of the shared ones: clang's
# thread-safety analysis proves that what a lock guards is touched only with
# it held (see supportlibrary/src/thread_annotations.h).
function(zk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wcast-qual
    -Wformat=2 -Wundef -Wdouble-promotion
    $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wthread-safety>)
endfunction()

# A program whose entry point is wmain, so that it gets its arguments as
# UTF-16, never best-fitted to the ANSI code page. mingw-w64's drivers (GCC
# and clang alike) take -municode at compile time and at link time, where it
# picks the start-up code that calls wmain.
function(zk_wide_main target)
  target_compile_options(${target} PRIVATE -municode)
  target_link_options(${target} PRIVATE -municode)
endfunction()

# Header-only libraries from Debian, copied into the build tree so that the
# cross compiler never sees the host's /usr/include.
function(zk_header_library name)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  set(dest ${CMAKE_BINARY_DIR}/third_party/include)
  foreach(d IN LISTS ARG_DIRS)
    if(NOT EXISTS /usr/include/${d})
      message(FATAL_ERROR "/usr/include/${d} is missing: run scripts/bootstrap")
    endif()
    file(COPY /usr/include/${d} DESTINATION ${dest})
  endforeach()
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${dest})
endfunction()

# GoogleTest from Debian's sources, built for the target.
macro(zk_add_googletest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    include(GoogleTest)
  endif()
endmacro()

# A GoogleTest program whose cases ctest runs one by one (under Wine when
# cross-compiling). OUTPUT_DIR puts the program beside other DLLs than the
# project's own; TEST_PREFIX keeps its cases' names apart from those of
# another program built from the same tests.
function(zk_add_gtest target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  zk_warnings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(workdir ${ZK_BIN_DIR})
  if(ARG_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
    set(workdir ${ARG_OUTPUT_DIR})
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${ARG_TEST_PREFIX}"
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_TIMEOUT 300
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 LABELS "${target}")
endfunction()
