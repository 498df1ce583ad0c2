# 32-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
# Floating point in SSE2 registers, as on 64-bit: the x87 unit's wider
# intermediate results would round dates and times differently. Every
# processor that runs Windows 8 or later has SSE2, and nearly every one that
# runs Windows 7 (from the Pentium 4 and Athlon 64 on).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
