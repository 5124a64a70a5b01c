# Turns files into C++ sources at build time so that their bytes live in read-only data.

set(_talvero_embed_script ${CMAKE_CURRENT_LIST_DIR}/embed_run.cmake)

# talvero_embed_texts(<output.cpp> <namespace> <name> <file> [<name> <file>]...)
# Declares `extern const std::string_view <name>;` for each file, in <namespace>. A
# <file> of the form "a+b+c" embeds the files joined in that order.
function(talvero_embed_texts output namespace)
  set(pairs ${ARGN})
  set(files)
  list(LENGTH pairs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 1 ${last} 2)
    list(GET pairs ${i} f)
    string(REPLACE "+" ";" parts "${f}")
    list(APPEND files ${parts})
  endforeach()
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=texts -DOUTPUT=${output} -DNAMESPACE=${namespace}
            "-DPAIRS=${pairs_arg}" -P ${_talvero_embed_script}
    DEPENDS ${files} ${_talvero_embed_script}
    COMMENT "Embedding page scripts into ${output}" VERBATIM)
endfunction()

# talvero_embed_bytes(<output.cpp> <namespace> <name> <file>)
# Declares `extern const std::array<unsigned char, N> <name>;` holding the file's bytes.
function(talvero_embed_bytes output namespace name file)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMODE=bytes -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DNAME=${name} -DFILE=${file} -P ${_talvero_embed_script}
    DEPENDS ${file} ${_talvero_embed_script}
    COMMENT "Embedding ${file} into ${output}" VERBATIM)
endfunction()
