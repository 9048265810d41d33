# Cross-compiling for Windows x86_64 with Debian's clang and lld against the
# mingw-w64 headers and libraries: a second compiler for the same sources.
# Clang does not find Debian's "12-posix" GCC folder by itself, so its C++
# headers and libraries are named here; that libstdc++ needs winpthreads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVRINEK_TARGET x86_64-w64-mingw32)
file(GLOB TAVRINEK_GCC_DIR LIST_DIRECTORIES true /usr/lib/gcc/${TAVRINEK_TARGET}/*-posix)
if(NOT TAVRINEK_GCC_DIR)
  message(FATAL_ERROR "no /usr/lib/gcc/${TAVRINEK_TARGET}/*-posix: install g++-mingw-w64-x86-64-posix")
endif()
list(GET TAVRINEK_GCC_DIR 0 TAVRINEK_GCC_DIR)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TAVRINEK_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TAVRINEK_TARGET})
set(CMAKE_RC_COMPILER ${TAVRINEK_TARGET}-windres)
set(CMAKE_SYSROOT /usr/${TAVRINEK_TARGET})
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${TAVRINEK_GCC_DIR}/include/c++ -isystem ${TAVRINEK_GCC_DIR}/include/c++/${TAVRINEK_TARGET} -isystem ${TAVRINEK_GCC_DIR}/include/c++/backward")
# lld takes libraries in any order, so -lpthread may come before -lstdc++.
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${TAVRINEK_GCC_DIR} -lpthread")
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRINEK_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
