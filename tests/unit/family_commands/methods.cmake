# Makes the methods of the methods/ fixture family (-DOUT=<dir>) and runs methods.js on
# them under node.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/family_commands.cmake)
talvero_family_commands(${CMAKE_CURRENT_LIST_DIR}/methods ${OUT} ${OUT}/declared_commands.hpp demo)
execute_process(COMMAND node ${CMAKE_CURRENT_LIST_DIR}/methods.js ${OUT}/demo.js RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "methods.js failed on ${OUT}/demo.js")
endif()
