# Helpers that turn the source folders into targets. Sources are picked up by glob, so adding a
# file needs no change here; CONFIGURE_DEPENDS re-runs the glob when a file appears or goes.

# vantor_glob_sources(<out-var> <folder> [EXCLUDE <folder>...]): every .cpp below <folder>.
function(vantor_glob_sources out dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "^${ex}/")
    endforeach()
    set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Under the sanitizers (VANTOR_SANITIZE, VANTOR_FUZZ) every test runs with the project's sanitizer
# options: leaks inside third-party libraries that the project cannot mend are suppressed
# (tests/support/lsan-suppressions.txt, each entry says why), and undefined behaviour fails the test
# instead of only printing. AddressSanitizer gives no thread an alternate signal stack of its own:
# the crash handler's tests check that threads get one exactly when the handler is installed.
set(VANTOR_SANITIZER_ENVIRONMENT "")
if(VANTOR_SANITIZE OR VANTOR_FUZZ)
    set(VANTOR_SANITIZER_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:use_sigaltstack=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan-suppressions.txt:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# vantor_sanitizer_environment(<test>...): tests registered with add_test get the options as
# environment properties.
function(vantor_sanitizer_environment)
    if(VANTOR_SANITIZER_ENVIRONMENT)
        set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${VANTOR_SANITIZER_ENVIRONMENT})
    endif()
endfunction()

# vantor_sanitizer_launcher(<target>): for programs whose tests gtest_discover_tests registers. The
# discovered tests take no list-valued properties, and the listing run itself (which ctest starts
# before the tests) must see the suppressions too, so the options go in front of the program
# through `cmake -E env`, which CTest puts before every run of the target it registers.
function(vantor_sanitizer_launcher target)
    if(VANTOR_SANITIZER_ENVIRONMENT)
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                     ${CMAKE_COMMAND} -E env ${VANTOR_SANITIZER_ENVIRONMENT})
    endif()
endfunction()
