# 32-bit Linux build with clang 14, for the libFuzzer target: its i386 sanitizer and
# fuzzer runtimes come from Debian's libclang-rt-14-dev.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_ASM_COMPILER clang-14)
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux-flags.cmake)
