# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# The libraries come from the prefix scripts/windows/deps.sh fills; pass it
# as VEILWRIGHT_WIN_PREFIX (the default is the script's default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

if(NOT VEILWRIGHT_WIN_PREFIX)
  if(DEFINED ENV{VEILWRIGHT_WIN_PREFIX})
    set(VEILWRIGHT_WIN_PREFIX $ENV{VEILWRIGHT_WIN_PREFIX})
  else()
    set(VEILWRIGHT_WIN_PREFIX $ENV{HOME}/.cache/veilwright-win/prefix)
  endif()
endif()
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEILWRIGHT_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${VEILWRIGHT_WIN_PREFIX} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: the programs ship without MinGW runtime DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# pkg-config reads only the prefix's own .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${VEILWRIGHT_WIN_PREFIX}/lib/pkgconfig:${VEILWRIGHT_WIN_PREFIX}/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
