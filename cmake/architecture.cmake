# The one place that knows the processor. KALDRIX_X64 is ON for x86-64 and OFF for 32-bit
# x86; KALDRIX_ARCH_FLAGS is the baseline the library's own code is compiled for:
# - 32-bit x86: a Pentium MMX with no SSE, since the module must run on any IA-32
#   processor with MMX;
# - x86-64: the architecture's own baseline, which has SSE2 (GCC then carries the MMX
#   intrinsics of the row kernels out in SSE registers).
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  message(FATAL_ERROR "kaldrix builds for x86 and x86-64 only, not ${CMAKE_SYSTEM_PROCESSOR}")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KALDRIX_X64 OFF)
  set(KALDRIX_ARCH_FLAGS -march=pentium-mmx -mmmx -mno-sse)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KALDRIX_X64 ON)
  set(KALDRIX_ARCH_FLAGS -march=x86-64)
else()
  message(FATAL_ERROR "kaldrix builds for 32-bit x86 and x86-64 only; use a preset")
endif()
