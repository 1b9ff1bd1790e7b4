# The system the toolchain file wasm32-wasi.cmake names: WebAssembly modules over the WASI system
# interface, which CMake has no file of its own for (it would call the system unknown and leave a
# copy of the cache). CMake finds this one through the toolchain's CMAKE_MODULE_PATH. Everything
# else keeps CMake's generic settings: the flags come from the compiler's files and the toolchain.

# A module is one file with every library in it: there are no shared libraries to build or load.
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
