# What both mingw-w64 tool chains share: the target system, and where the
# cross build finds its libraries and headers (never the host's).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZK_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZK_MINGW_ROOT /usr/${ZK_MINGW_TRIPLE})
# windres of binutils for both: it also reads resources back out of a built
# DLL, which the installer's build does.
set(CMAKE_RC_COMPILER ${ZK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH ${ZK_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
