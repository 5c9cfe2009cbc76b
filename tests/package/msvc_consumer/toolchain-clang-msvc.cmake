# A consumer in MSVC mode: clang-14 for x86_64-pc-windows-msvc, linked by
# lld-link-14, with no C runtime at all (neither MSVC's, which is not here,
# nor mingw's): the program brings its own entry point and calls kernel32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
# CMake's compiler check links against a C runtime; there is none to link.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "-ffreestanding -fno-stack-protector -fno-builtin")
set(CMAKE_C_STANDARD_LIBRARIES "")
# CMake's link rule asks the driver for "lld-link"; the last -fuse-ld wins and
# names LLVM 14's by its versioned name, the one Debian's lld-14 installs.
# /nodefaultlib drops the C runtime that the compiler names in every object.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-link-14 -Wl,/entry:start,/nodefaultlib")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
