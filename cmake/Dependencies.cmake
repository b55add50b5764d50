# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)
# The script VM (LuaJIT, GC64 build, Lua 5.1 C API).
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
# Xlib: the window queries behind Vulkan's X11 surfaces. Vulkan itself is opened at run time.
find_package(X11 REQUIRED)
# The 3D mouse through spacenavd.
pkg_check_modules(SPNAV REQUIRED IMPORTED_TARGET spnav)

if(VANTOR_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(Vulkan REQUIRED)
    # Independent ASTC encoder and decoder that the image codec tests cross-check against.
    find_package(astcenc CONFIG REQUIRED)
endif()
if(VANTOR_BUILD_BENCH)
    find_package(benchmark CONFIG REQUIRED)
    # The ASTC decode benchmark encodes its input with astcenc.
    find_package(astcenc CONFIG REQUIRED)
    # The BC7 encode benchmark reads its photograph (JPEG) with stb_image.
    pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
endif()

# Custom-shader descriptions are XML files.
find_package(tinyxml2 CONFIG REQUIRED)
