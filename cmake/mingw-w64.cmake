# Cross-builds for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix compilers: the win32 thread model has no std::thread. Programs
# are linked statically, so that they run without MinGW's DLLs beside them;
# ctest runs them under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DOD2IZU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DOD2IZU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOD2IZU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DOD2IZU_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${DOD2IZU_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are found where CMAKE_PREFIX_PATH says too: a scratch install of the library.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
