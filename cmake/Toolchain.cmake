# Compiler, linker and build-speed settings shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
# -O2 without debug info keeps CI compile and link times down; RelWithDebInfo is there for debugging.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# Unity builds on by default: the finished system is several hundred thousand lines and CI may have 2 cores.
if(NOT DEFINED CMAKE_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
endif()
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
endif()

# The math code follows exact float rules: no fast-math, no fused multiply-add contraction.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(VANTOR_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Coverage for libFuzzer in every library, address and undefined-behaviour checks everywhere.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOR_SANITIZE OR VANTOR_FUZZ)
    # Without clang there is no libFuzzer: the fuzz targets get a replay driver instead (tests/fuzz),
    # built like the sanitizer test build, so one build directory can hold both.
    if(VANTOR_FUZZ)
        message(STATUS "VANTOR_FUZZ without clang: the fuzz targets only replay inputs (CC=clang CXX=clang++ to fuzz)")
    endif()
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
