# Cross-builds gris for 64-bit Windows on Debian with mingw-w64's POSIX-thread
# compilers (std::thread and std::jthread need them): cmake -S . -B build-windows
# -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake (scripts/build-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GRIS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GRIS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GRIS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GRIS_MINGW_PREFIX}-windres)

# Libraries and headers come from mingw-w64's own tree only: the host's /usr/include
# would shadow its C headers. What the build takes from Debian's host packages
# (header-only libraries, GoogleTest's sources) it links into a staging folder of
# its own (cmake/windows_dependencies.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${GRIS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need nothing beside them: the C and C++ run-time libraries and the
# thread library linked in, so gris.exe runs from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs and anything else run at build or test time go through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
