# Cross-compiles for 64-bit Windows with mingw-w64's GCC (posix thread model,
# which GoogleTest needs for std::mutex).
include(${CMAKE_CURRENT_LIST_DIR}/mingw64-target.cmake)

set(CMAKE_C_COMPILER   ${ZK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK_MINGW_TRIPLE}-g++-posix)
