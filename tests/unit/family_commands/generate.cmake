# Runs the generator of cmake/family_commands.cmake on one fixture family (-DFAMILIES=<dir>
# -DFAMILY=<name> -DOUT=<dir>), as the configure step does.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/family_commands.cmake)
talvero_family_commands(${FAMILIES} ${OUT} ${OUT}/declared_commands.hpp ${FAMILY})
file(READ ${OUT}/${FAMILY}.js js)
message("${js}")
