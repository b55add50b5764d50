# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)
# Image files: PNG and JPEG readers and writers.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
# Xlib: the window queries behind Vulkan's X11 surfaces. Vulkan itself is opened at run time.
find_package(X11 REQUIRED)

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
