# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZELBRUN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELBRUN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELBRUN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELBRUN_MINGW_TRIPLET}-windres)

# Headers and libraries of the target only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELBRUN_MINGW_TRIPLET} ${ZELBRUN_THIRDPARTY_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the test programs that CMake discovers under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
