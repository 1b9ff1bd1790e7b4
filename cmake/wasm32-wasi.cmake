# Cross-compiling for the browser: WebAssembly with the WASI system interface, from Debian's
# clang-14, lld-14, wasi-libc and the wasm32 builds of libc++ and compiler-rt.
set(CMAKE_SYSTEM_NAME WASI)
# What the system is: cmake/Platform/WASI.cmake. This file is read again for each compiler check.
if(NOT CMAKE_CURRENT_LIST_DIR IN_LIST CMAKE_MODULE_PATH)
  list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
endif()
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(triple wasm32-wasi)

find_program(ZEMBRIX_WASM_CXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${ZEMBRIX_WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_SYSROOT /usr)
# The programs use WebAssembly's SIMD, which every browser the page is for has: the byte
# functions of src/host/memory_web.cpp are written with it, and the compiler may use it elsewhere.
set(CMAKE_CXX_FLAGS_INIT -msimd128)

# The sysroot is /usr itself: look for the target's libraries and headers only under its
# wasm32 directories, never for the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
