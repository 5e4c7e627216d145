# Every outside library comes from the system (Debian packages, see build.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(THEORADEC REQUIRED IMPORTED_TARGET theoradec)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
# The URL session stand-in runs its requests on libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The video tests write their clips with the reference encoders.
pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
find_package(JPEG REQUIRED)

if(ENGINE_TESTS)
    find_package(GTest REQUIRED)
endif()
if(ENGINE_TESTS OR ENGINE_BENCH)
    # Mesa's llvmpipe judges the Metal stand-in's images and times the same draws.
    pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
endif()
if(ENGINE_BENCH)
    find_package(benchmark REQUIRED)
    # The vertex-cache order is measured against meshoptimizer's.
    find_package(meshoptimizer REQUIRED)
endif()

# Detour (from Recast/Detour) ships no pkg-config file.
find_path(DETOUR_INCLUDE_DIR DetourNavMesh.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(DETOUR_LIBRARY Detour REQUIRED)
add_library(Detour::Detour UNKNOWN IMPORTED)
set_target_properties(Detour::Detour PROPERTIES IMPORTED_LOCATION ${DETOUR_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${DETOUR_INCLUDE_DIR})
