# Reads each family's declaration of its commands (src/families/<name>/commands.txt) at
# configure time and makes from it the family's plain page API members and its classes'
# methods that send one command (one JavaScript
# part per family, joined into the page API just before the family's page.js) and one
# C++ list of every family's declared commands (generated/declared_commands.hpp), which
# the cross-check holds against the families' tables. scripts/update-page-api-docs.py
# reads the same files for the reference and the declarations.
#
# commands.txt: one line per command that the family offers, `#` starts a comment line.
# Columns are separated by two or more spaces (so no column holds two spaces in a row):
#
#   command  member                      args               returns          answer
#   name     getName()                   -                  Promise<string>  `"Talvero"`
#   join     join(...paths: string[])    {paths}            Promise<string>  the parts joined ...
#   register_listener  -
#   -        sep()                       -                  string           `"/"`
#
#   command  the command's name in the family's table; `-` for a member that page.js
#            writes by hand (the line gives its place among the members, its
#            declaration and its reference row).
#   member   the member's TypeScript signature, `name(param: type, ...)` (`param?` for an
#            optional one, `...param: type[]` for the rest); a parameter's type holds no
#            comma. `Class#name(param: type, ...)`: a method of the family's class
#            of that name (the class's methods, each class in one family only). `-` alone (and nothing after it): the family offers the command but
#            no plain member sends it (hand-written classes, channels, callbacks, or a
#            member that does more than send one command).
#   args     the JSON object of named arguments that the member sends: `-` for none, or
#            `{name, key: name, key: 11}`, each entry a parameter under its own name,
#            a key given a parameter (`key: param ?? null` sends null for one that
#            is left out), or a key given a literal: a number, a 'string'
#            (no quote or backslash in it), true, false or null; a method's key may
#            also take a field of its instance, `this.<name>` (`{label: this.label}`).
#            The keys are sent in this order.
#   returns  the TypeScript type of what the member gives.
#   answer   the reference's text for the answer (Markdown).
#
# A command may have several lines (several members send it). The members come in the
# order of the lines, after the hand-written members that no line names; a generated
# member is `(params) => invoke('plugin:<family>|<command>', {args})`, so it gives the
# host's answer as it comes.
#
# A class's methods make a function `<class>Methods(Class, invoke)` (`windowMethods(Window,
# invoke)`) that page.js calls once after the class: it defines each made method,
# `name(params) { return invoke('plugin:<family>|<command>', {args}); }`, on the class's
# prototype as class syntax would (writable, configurable, not enumerable), after the
# class's hand-written methods, and throws a TypeError when the class already has a
# method of that name (its own or inherited) or lacks one that a `-` line places.

# Reads <file> into <out_var>: a list of its non-comment lines, each a list of columns
# joined by "|". Semicolons and brackets are kept out of the way of CMake's lists.
function(_talvero_read_commands file out_var)
  file(READ ${file} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "|" "<bar>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(rows "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "" OR stripped MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^[^ ]")
      message(FATAL_ERROR "${file}: a line starts with its command, not with spaces: ${line}")
    endif()
    string(REGEX REPLACE "   *" "|" row "${stripped}")
    list(APPEND rows "${row}")
  endforeach()
  set(${out_var} "${rows}" PARENT_SCOPE)
endfunction()

function(_talvero_restore text out_var)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  string(REPLACE "<bar>" "|" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# talvero_family_commands(<families dir> <output dir> <output.hpp> <family>...
#                         [OUTSIDE_THE_API <family>...])
# Writes <output dir>/<family>.js for each family and the C++ list <output.hpp>. The
# families after OUTSIDE_THE_API have page scripts of their own, outside the page API's
# closure: their lines may declare no member.
function(talvero_family_commands dir out_dir hpp)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "OUTSIDE_THE_API")
  set(entries "")
  set(count 0)
  set(all_classes "")  # the classes of every family: each family's own
  foreach(family IN LISTS arg_UNPARSED_ARGUMENTS arg_OUTSIDE_THE_API)
    set(file ${dir}/${family}/commands.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: every family declares its commands there")
    endif()
    _talvero_read_commands(${file} rows)
    set(members "")      # the generated members and the placed hand-written ones, in order
    set(own_names "")    # the hand-written members that lines place
    set(declared "")     # the family's commands, each once
    set(names "")        # the members that lines declare
    set(made_names "")   # the members made here
    set(classes "")      # the classes that lines give methods, in order
    foreach(row IN LISTS rows)
      string(REPLACE "|" ";" cols "${row}")
      list(LENGTH cols n)
      list(GET cols 0 command)
      list(GET cols 1 member)
      if(n EQUAL 2 AND member STREQUAL "-")
        if(command STREQUAL "-")
          message(FATAL_ERROR "${file}: a line names neither a command nor a member")
        endif()
      elseif(NOT n EQUAL 5)
        _talvero_restore("${row}" shown)
        message(FATAL_ERROR "${file}: expected 5 columns (command, member, args, returns, answer) "
                            "or a command and `-`, separated by two or more spaces: ${shown}")
      endif()
      if(NOT command STREQUAL "-")
        if(NOT command MATCHES "^[a-z][a-z0-9_]*$")
          message(FATAL_ERROR "${file}: not a command name: ${command}")
        endif()
        if(NOT command IN_LIST declared)
          list(APPEND declared ${command})
          string(APPEND entries "    Command{\"${family}\", \"${command}\"},\n")
          math(EXPR count "${count} + 1")
        endif()
      endif()
      if(member STREQUAL "-")
        continue()
      endif()
      # `Class#method(...)`: a method of the family's class of that name.
      set(class "")
      if(member MATCHES "^([A-Z][A-Za-z0-9_]*)#(.*)$")
        set(class ${CMAKE_MATCH_1})
        set(member "${CMAKE_MATCH_2}")
        if(NOT class IN_LIST classes)
          if(class IN_LIST all_classes)
            message(FATAL_ERROR "${file}: the class ${class} has methods in two families")
          endif()
          list(APPEND classes ${class})
          list(APPEND all_classes ${class})
          set(methods_${class} "")
          set(made_${class} "")
          set(own_${class} "")
        endif()
      endif()
      if(NOT member MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\((.*)\\)$")
        message(FATAL_ERROR "${file}: the member is not a signature `name(param: type, ...)`: ${member}")
      endif()
      set(name ${CMAKE_MATCH_1})
      set(params_text "${CMAKE_MATCH_2}")
      set(shown_name ${name})
      if(NOT class STREQUAL "")
        set(shown_name "${class}#${name}")
      endif()
      if(shown_name IN_LIST names)
        message(FATAL_ERROR "${file}: the member ${shown_name} has two lines")
      endif()
      list(APPEND names ${shown_name})
      if(command STREQUAL "-")
        if(class STREQUAL "")
          list(APPEND own_names ${name})
          string(APPEND members "      ${name},\n")
        else()
          list(APPEND own_${class} ${name})
        endif()
        continue()
      endif()
      # Parameters: the JavaScript names, in order.
      set(js_params "")
      set(param_names "")
      if(NOT params_text STREQUAL "")
        string(REPLACE "," ";" params "${params_text}")
        foreach(param IN LISTS params)
          string(STRIP "${param}" param)
          if(NOT param MATCHES "^(\\.\\.\\.)?([A-Za-z_][A-Za-z0-9_]*)\\??: .+$")
            message(FATAL_ERROR "${file}: ${name}: not a parameter `name: type`: ${param}")
          endif()
          list(APPEND js_params "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
          list(APPEND param_names ${CMAKE_MATCH_2})
        endforeach()
      endif()
      list(JOIN js_params ", " js_params)
      # Arguments: each entry a parameter or a JSON literal under a key.
      list(GET cols 2 args)
      set(call "invoke('plugin:${family}|${command}')")
      if(NOT args STREQUAL "-")
        if(NOT args MATCHES "^{(.+)}$")
          message(FATAL_ERROR "${file}: ${name}: the args are `-` or `{...}`: ${args}")
        endif()
        string(REPLACE "," ";" items "${CMAKE_MATCH_1}")
        set(js_items "")
        set(keys "")
        foreach(item IN LISTS items)
          string(STRIP "${item}" item)
          if(item MATCHES "^([A-Za-z_][A-Za-z0-9_]*)$")
            set(key ${CMAKE_MATCH_1})
            set(value ${CMAKE_MATCH_1})
          elseif(item MATCHES "^([A-Za-z_][A-Za-z0-9_]*): (.+)$")
            set(key ${CMAKE_MATCH_1})
            set(value "${CMAKE_MATCH_2}")
          else()
            message(FATAL_ERROR "${file}: ${name}: not an argument `key` or `key: value`: ${item}")
          endif()
          if(key IN_LIST keys)
            message(FATAL_ERROR "${file}: ${name}: the argument ${key} is given twice")
          endif()
          list(APPEND keys ${key})
          if(value MATCHES "^this([^A-Za-z0-9_]|$)")
            if(class STREQUAL "")
              message(FATAL_ERROR "${file}: ${name}: the argument ${key} takes `this`, which only a "
                                  "class's method (`Class#method(...)`) has: ${value}")
            endif()
            if(NOT value MATCHES "^this\\.[A-Za-z_][A-Za-z0-9_]*$")
              message(FATAL_ERROR "${file}: ${shown_name}: the argument ${key} is not a field "
                                  "`this.<name>`: ${value}")
            endif()
          elseif(value MATCHES "^([A-Za-z_][A-Za-z0-9_]*) \\?\\? null$")
            if(NOT CMAKE_MATCH_1 IN_LIST param_names)
              message(FATAL_ERROR "${file}: ${name}: the argument ${key} is not a parameter "
                                  "of the member followed by `?? null`: ${value}")
            endif()
          elseif(NOT value IN_LIST param_names
             AND NOT value MATCHES "^(-?[0-9]+(\\.[0-9]+)?|true|false|null|'[^'\\\\]*')$")
            message(FATAL_ERROR "${file}: ${name}: the argument ${key} is neither a parameter of "
                                "the member nor a literal: ${value}")
          endif()
          if(key STREQUAL value)
            list(APPEND js_items "${key}")
          else()
            list(APPEND js_items "${key}: ${value}")
          endif()
        endforeach()
        list(JOIN js_items ", " js_items)
        set(call "invoke('plugin:${family}|${command}', { ${js_items} })")
      endif()
      if(class STREQUAL "")
        string(APPEND members "      ${name}: (${js_params}) => ${call},\n")
        list(APPEND made_names ${name})
      else()
        string(APPEND methods_${class} "      ${name}(${js_params}) { return ${call}; },\n")
        list(APPEND made_${class} ${name})
      endif()
    endforeach()
    if(declared STREQUAL "")
      message(FATAL_ERROR "${file} declares no command")
    endif()
    # The family's JavaScript part: nothing when no line declares a member.
    set(js "  // Generated from src/families/${family}/commands.txt by cmake/family_commands.cmake. Do not edit.\n")
    if(NOT members STREQUAL "" AND family IN_LIST arg_OUTSIDE_THE_API)
      message(FATAL_ERROR "${file}: the ${family} family's page.js is a script of its own, outside "
                          "the page API's closure: write its members there, and `-` here")
    endif()
    if(NOT members STREQUAL "")
      _talvero_restore("${members}" members)
      string(APPEND js
"  // The ${family} namespace: the hand-written members of page.js (`own`) that no line
  // places, then the lines' members in order, each made here to send one command or
  // taken from `own`.
  function ${family}Members(invoke, own) {\n")
      if(NOT made_names STREQUAL "")
        list(JOIN made_names "', '" made_quoted)
        string(APPEND js
"    for (const name of ['${made_quoted}']) {
      if (name in own) throw new TypeError('${family}: page.js and commands.txt both make the member ' + name);
    }\n")
      endif()
      if(NOT own_names STREQUAL "")
        list(JOIN own_names ", " own_list)
        string(REPLACE ", " "', '" own_quoted "${own_list}")
        string(APPEND js
"    for (const name of ['${own_quoted}']) {
      if (!(name in own)) throw new TypeError('${family}: page.js gives no member ' + name);
    }
    const { ${own_list}, ...first } = own;\n")
      else()
        string(APPEND js "    const first = own;\n")
      endif()
      string(APPEND js "    return {\n      ...first,\n${members}    };\n  }\n")
    endif()
    if(NOT classes STREQUAL "" AND family IN_LIST arg_OUTSIDE_THE_API)
      message(FATAL_ERROR "${file}: the ${family} family's page.js is a script of its own, outside "
                          "the page API's closure: write its methods there, and `-` here")
    endif()
    foreach(class IN LISTS classes)
      string(SUBSTRING ${class} 0 1 first_letter)
      string(SUBSTRING ${class} 1 -1 rest)
      string(TOLOWER ${first_letter} first_letter)
      set(fn "${first_letter}${rest}Methods")
      string(APPEND js
"  // The methods of ${class} that the lines make: page.js calls this once, after the class,
  // which must give each method that a line places (`-`) and none that a line makes. Each
  // is defined on the prototype as class syntax does: writable, configurable, not enumerable.
  function ${fn}(${class}, invoke) {\n")
      if(NOT own_${class} STREQUAL "")
        list(JOIN own_${class} "', '" own_quoted)
        string(APPEND js
"    for (const name of ['${own_quoted}']) {
      if (!(name in ${class}.prototype)) throw new TypeError('${family}: page.js gives no method ${class}#' + name);
    }\n")
      endif()
      if(NOT made_${class} STREQUAL "")
        _talvero_restore("${methods_${class}}" methods)
        string(APPEND js
"    const made = {
${methods}    };
    for (const name of Object.keys(made)) {
      if (name in ${class}.prototype) {
        throw new TypeError('${family}: page.js and commands.txt both make the method ${class}#' + name);
      }
      Object.defineProperty(${class}.prototype, name,
                            { value: made[name], writable: true, enumerable: false, configurable: true });
    }\n")
      endif()
      string(APPEND js "  }\n")
    endforeach()
    file(CONFIGURE OUTPUT ${out_dir}/${family}.js CONTENT "${js}" @ONLY)
  endforeach()
  file(CONFIGURE OUTPUT ${hpp} CONTENT
"// Generated from src/families/*/commands.txt by cmake/family_commands.cmake. Do not edit.
#pragma once
#include <array>
#include <string_view>

namespace talvero::families::declared {

struct Command {
  std::string_view family;
  std::string_view command;
};

// Every command that a family's commands.txt declares.
inline constexpr std::array<Command, ${count}> commands{{
${entries}}};

}  // namespace talvero::families::declared
" @ONLY)
endfunction()
