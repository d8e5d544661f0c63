# Windows, cross-built with MinGW-w64 (mingw-w64-x86_64.cmake beside this
# file; scripts/build-windows.sh runs it). The libraries come from
# WINDOWS_DEPS, built from Debian's sources: SDL2, zlib and libpng linked
# statically, as are the C++, GCC and thread runtimes (-static), so that the
# programs run from their folder as they are; libxmp (LGPL) is a DLL beside
# them. The generators come from a native build of this tree (NATIVE_DIR)
# and run on the build machine; the tests run under Wine.
set(NATIVE_DIR "" CACHE PATH "A native build folder of this tree that has built the generators")
foreach(var WINDOWS_DEPS NATIVE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set (scripts/build-windows.sh sets it)")
  endif()
endforeach()

set(ENV{PKG_CONFIG_LIBDIR} ${WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)

# PkgConfig::NAME for a library of the deps linked statically: the module's
# static flags (its private libraries too), less the flags DROP names.
function(static_package name module)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" DROP)
  pkg_check_modules(${name} REQUIRED ${module})
  set(cflags ${${name}_STATIC_CFLAGS})
  set(ldflags ${${name}_STATIC_LDFLAGS})
  if(arg_DROP)
    list(REMOVE_ITEM cflags ${arg_DROP})
    list(REMOVE_ITEM ldflags ${arg_DROP})
  endif()
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  target_compile_options(PkgConfig::${name} INTERFACE ${cflags})
  target_link_libraries(PkgConfig::${name} INTERFACE ${ldflags})
endfunction()

# SDL2 without SDL2main: the programs' own main is the entry, and which
# subsystem a program is (console or window) is the program's choice, not
# SDL's -mwindows.
static_package(SDL2 sdl2 DROP -mwindows -lSDL2main -lmingw32 -Dmain=SDL_main)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)
static_package(PNG libpng)
# libxmp through its import library (a full path, which -static leaves alone).
pkg_check_modules(XMP REQUIRED IMPORTED_TARGET libxmp)
add_library(xmp INTERFACE)
target_link_libraries(xmp INTERFACE PkgConfig::XMP)
set(XMP_DLL ${WINDOWS_DEPS}/bin/libxmp.dll)
find_package(Threads REQUIRED)
# The runtimes linked in; no symbols (a Release program).
add_link_options(-static -s)

# Every program's arguments and C library names in UTF-8, as on Linux: the
# manifest (windows-utf8.manifest) linked into each executable.
set(UTF8_MANIFEST ${CMAKE_BINARY_DIR}/windows-utf8-manifest.o)
execute_process(COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${CMAKE_CURRENT_LIST_DIR}
                        ${CMAKE_CURRENT_LIST_DIR}/windows-utf8.rc ${UTF8_MANIFEST}
                RESULT_VARIABLE manifest_made)
if(NOT manifest_made EQUAL 0)
  message(FATAL_ERROR "${CMAKE_RC_COMPILER} could not compile cmake/windows-utf8.rc")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows-utf8.rc
                                                              ${CMAKE_CURRENT_LIST_DIR}/windows-utf8.manifest)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${UTF8_MANIFEST}>")

# The programs, their DLL and keldnfo.000 land in the build folder itself:
# build-windows/intro.exe, build-windows/flicplay.exe.
set(PROGRAM_OUTPUT_DIR ${CMAKE_BINARY_DIR})
file(COPY ${XMP_DLL} DESTINATION ${PROGRAM_OUTPUT_DIR})

# Test programs run under Wine, in a prefix of the build's own (made once by
# scripts/build-windows.sh before anything runs in it, so that parallel first
# runs do not race to make it), finding libxmp.dll in the deps. Programs
# with a window have a prefix of their own: a prefix's desktop belongs to
# the display of the process that started it, and the test programs have
# none.
find_program(WINE wine)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(WINE_WINDOW_PREFIX ${CMAKE_BINARY_DIR}/wine-window)
# Wine names files on Linux in the locale's character set: under the C
# locale a name beyond ASCII (the intro's temporary file) cannot be made.
set(WINE_LOCALE LC_ALL=C.UTF-8)
if(WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all ${WINE_LOCALE}
                                    WINEPATH=Z:${WINDOWS_DEPS}/bin ${WINE})
endif()
