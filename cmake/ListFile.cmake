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

# quillon_require_one_holder(FILE ROLE PURPOSE HOLDER...): stops the configure step unless exactly
# one row of FILE holds ROLE (what it is for: PURPOSE); the holders are the rows' names.
function(quillon_require_one_holder file role purpose)
  list(LENGTH ARGN holders)
  if(holders EQUAL 0)
    message(FATAL_ERROR "${file}: no row has the role \"${role}\" (${purpose}): exactly one row must have it")
  elseif(holders GREATER 1)
    list(JOIN ARGN ", " names)
    message(FATAL_ERROR "${file}: the role \"${role}\" is given to ${holders} rows (${names}): "
                        "exactly one row must have it (${purpose})")
  endif()
endfunction()
