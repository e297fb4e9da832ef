# The web build's dependencies: static wasm libraries in the prefix that scripts/web-deps.sh builds
# (passed as CMAKE_FIND_ROOT_PATH), found under the names the desktop's configuration gives them, so the
# engine's and the system's target lists stay the same for both builds.

# One exception model for every object (the prefix's C++ library was built with it): without one, a
# throw aborts, and the engine throws through coroutines.
set(MC_WEB_EXCEPTIONS "-fexceptions" CACHE STRING "Exception model of the web build (-fexceptions or -fwasm-exceptions)")
add_compile_options(${MC_WEB_EXCEPTIONS})
add_link_options(${MC_WEB_EXCEPTIONS})
# <coroutine> for a libc++ that has only the experimental one; before the library's own headers.
include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/compat)

find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)
# Colour emoji are PNG bitmaps in their font: a FreeType without PNG loads none, and they draw nothing.
find_package(Freetype REQUIRED)
file(STRINGS "${FREETYPE_INCLUDE_DIR_freetype2}/freetype/config/ftoption.h" mc_freetype_png
     REGEX "^#define FT_CONFIG_OPTION_USE_PNG")
if(NOT mc_freetype_png)
  message(FATAL_ERROR "${FREETYPE_LIBRARY} is built without PNG: colour emoji would draw nothing "
                      "(scripts/web-deps.sh builds it with)")
endif()
find_package(libjpeg-turbo CONFIG REQUIRED)
find_package(PNG REQUIRED)
# HarfBuzz's own CMake package names a wrong include folder: found by hand, as FriBidi (which has none).
find_library(MC_HARFBUZZ_LIBRARY harfbuzz REQUIRED)
find_path(MC_HARFBUZZ_INCLUDE hb.h PATH_SUFFIXES harfbuzz REQUIRED)
find_library(MC_FRIBIDI_LIBRARY fribidi REQUIRED)
find_path(MC_FRIBIDI_INCLUDE fribidi.h PATH_SUFFIXES fribidi REQUIRED)
find_package(simdjson CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2_ttf::SDL2_ttf-static SDL2::SDL2-static)
add_library(PkgConfig::SHAPING INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SHAPING INTERFACE ${MC_HARFBUZZ_LIBRARY} ${MC_FRIBIDI_LIBRARY})
target_include_directories(PkgConfig::SHAPING INTERFACE ${MC_HARFBUZZ_INCLUDE} ${MC_FRIBIDI_INCLUDE})
add_library(PkgConfig::TURBOJPEG INTERFACE IMPORTED)
target_link_libraries(PkgConfig::TURBOJPEG INTERFACE libjpeg-turbo::turbojpeg-static)
# One thread: the page is not built with -pthread (see DESIGN.md, the web edition).
add_library(Threads::Threads INTERFACE IMPORTED)

# The page's files land in the module's own file system at start (platform/web/shell).
set(MC_FONT_DIR "/fonts" CACHE PATH "Folder with the fonts, in the module's file system")
# The fallbacks land there too, each fetched from the site's fonts/ when a text first needs it.
set(MC_FALLBACK_FONT_DIR "/fonts" CACHE PATH "Folder with the fallback fonts, in the module's file system")
set(MC_CJK_FONT_DIR "/fonts" CACHE PATH "Folder with the CJK fonts, in the module's file system")
