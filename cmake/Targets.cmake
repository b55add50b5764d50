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
