# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)
# Image files: PNG and JPEG readers and writers.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# Texmonger's block coders: BC1 to BC5 (libsquish) and ASTC (astc-encoder).
# Debian's libsquish.pc has an empty prefix, so the library is found by hand.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(squish INTERFACE)
target_include_directories(squish INTERFACE ${SQUISH_INCLUDE_DIR})
target_link_libraries(squish INTERFACE ${SQUISH_LIBRARY})
find_package(astcenc CONFIG REQUIRED)
# Raw LZMA streams of the shader archive.
find_package(LibLZMA REQUIRED)
# XML documents (DomXMLFile) and zip archives (minizip over zlib).
find_package(tinyxml2 CONFIG REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Streamed XML parsing of scene files.
find_package(EXPAT REQUIRED)
# Navigation meshes: built with Recast, path finding with Detour. librecast-dev has neither a .pc file
# nor a CMake config.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(DETOUR_LIB Detour REQUIRED)
find_library(RECAST_LIB Recast REQUIRED)
add_library(detour INTERFACE)
target_include_directories(detour SYSTEM INTERFACE ${RECAST_INCLUDE_DIR})
target_link_libraries(detour INTERFACE ${DETOUR_LIB} ${RECAST_LIB})
# Sound files: Ogg Vorbis decoded through vorbisfile, or kept compressed and checked with stb_vorbis.
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET ogg vorbis vorbisfile vorbisenc)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
# Layer III signal processing under our MP3 frame decoder.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# Video: Theora decoding of the video streams of Ogg files.
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoradec)
# Stacks of the crash dump writer (the header here; the library is opened at run time).
pkg_check_modules(UNWIND REQUIRED IMPORTED_TARGET libunwind)
# Wreckscribe unwinds the dumps again with the call-frame information of the module files (elfutils).
pkg_check_modules(DW REQUIRED IMPORTED_TARGET libdw)
# The script VM (LuaJIT, GC64 build, Lua 5.1 C API).
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
# Xlib: the window queries behind Vulkan's X11 surfaces. Vulkan itself is opened at run time.
find_package(X11 REQUIRED)
# The 3D mouse through spacenavd.
pkg_check_modules(SPNAV REQUIRED IMPORTED_TARGET spnav)
# The mouse capture of a window that SDL owns (relative mouse mode, cursor visibility).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# HLSL to SPIR-V: libshaderc works only as the combined static archive followed by the static glslang
# and SPIRV-Tools libraries, in this order (the shared libshaderc does not link on Debian 12).
find_package(glslang CONFIG REQUIRED)
find_package(SPIRV-Tools CONFIG REQUIRED)
find_package(SPIRV-Tools-opt CONFIG REQUIRED)
find_library(SHADERC_COMBINED_LIB shaderc_combined REQUIRED)
add_library(shaderc_static_stack INTERFACE)
target_link_libraries(shaderc_static_stack INTERFACE ${SHADERC_COMBINED_LIB} glslang::glslang glslang::SPIRV glslang::HLSL
                      glslang::glslang-default-resource-limits SPIRV-Tools-opt SPIRV-Tools-static)
# Reflection of compiled SPIR-V.
find_package(spirv_cross_c_shared CONFIG REQUIRED)
# FBX files: read through assimp, which stands in for the FBX SDK on Linux.
find_package(assimp CONFIG REQUIRED)

if(VANTOR_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(Vulkan REQUIRED)
    # The Theora teardown tests make their header packets with libtheora's encoder.
    pkg_check_modules(THEORAENC REQUIRED IMPORTED_TARGET theoraenc)
    # Independent ASTC encoder and decoder that the image codec tests cross-check against.
    find_package(astcenc CONFIG REQUIRED)
endif()
if(VANTOR_BUILD_BENCH)
    find_package(benchmark CONFIG REQUIRED)
    # The ASTC decode benchmark encodes its input with astcenc.
    find_package(astcenc CONFIG REQUIRED)
    # The BC7 encode benchmark reads its photograph (JPEG) with stb_image (found above).
endif()

# HTTPS requests: libcurl with OpenSSL (whose per-thread state the request layer releases).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
# Collision cooking (Bullet, single precision). CMake's FindBullet module gives absolute paths;
# Debian's BulletConfig.cmake does not.
find_package(Bullet REQUIRED)
add_library(bullet INTERFACE)
target_include_directories(bullet SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(bullet INTERFACE ${BULLET_LIBRARIES})
