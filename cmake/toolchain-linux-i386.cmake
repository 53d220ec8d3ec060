# 32-bit Linux build with the host's multilib gcc.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux-flags.cmake)
