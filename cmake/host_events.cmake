# Turns the list of the host's event names (src/families/event/host_events.txt) into the
# host's constants and the page API's EventName, at configure time.

# talvero_host_event_names(<list.txt> <output.hpp> <output.js>)
function(talvero_host_event_names list hpp js)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines REGEX "^[A-Z]")
  set(constants "")
  set(entries "")
  set(page "")
  list(LENGTH lines count)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Z_]+) (bridge://[a-z-]+)$")
      message(FATAL_ERROR "${list}: not \"KEY bridge://name\": ${line}")
    endif()
    set(key ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(TOLOWER ${key} constant)
    string(APPEND constants "inline constexpr std::string_view ${constant} = \"${name}\";\n")
    string(APPEND entries "    Entry{\"${key}\", ${constant}},\n")
    string(APPEND page "    ${key}: '${name}',\n")
  endforeach()
  file(CONFIGURE OUTPUT ${hpp} CONTENT
"// Generated from ${list}. Do not edit.
#pragma once
#include <array>
#include <string_view>

namespace talvero::families::host_event {

${constants}
struct Entry {
  std::string_view key;  // the page API's EventName key
  std::string_view name;
};

inline constexpr std::array<Entry, ${count}> all{
${entries}};

}  // namespace talvero::families::host_event
" @ONLY)
  file(CONFIGURE OUTPUT ${js} CONTENT
"  // Generated from ${list}. Do not edit.
  // The events that the host emits about its windows and web views.
  const HOST_EVENT_NAMES = Object.freeze({
${page}  });
" @ONLY)
endfunction()
