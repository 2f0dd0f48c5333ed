# The reader of the build's hand-written tables (payload/payload.list, payload/layout.list,
# res/languages.list): words separated by blanks, "#" starting a comment line.
include_guard(GLOBAL)

# quillon_read_list_lines(FILE OUT): OUT is one entry per row, its words joined by "|".
function(quillon_read_list_lines file out)
  file(STRINGS ${file} lines)
  set(kept "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(JOIN words "|" joined)
    list(APPEND kept "${joined}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()
