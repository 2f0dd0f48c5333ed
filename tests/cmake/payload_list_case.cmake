# Script mode: one case of the payload list check. Runs read_payload_list.cmake over LIST_FILE in
# a process of its own and expects either that the configure step stops with a message matching
# REFUSED, or that it goes through and writes a header matching every regular expression of
# HEADER (separated by "<and>").
#   cmake -DLIST_FILE=... -DLAYOUT_FILE=... -DWORK_DIR=... (-DREFUSED=<regex> | -DHEADER=<regex><and>...)
#         [-DLANGUAGES_FILE=<table of interface languages, the product's when not given>]
#         -P payload_list_case.cmake
cmake_minimum_required(VERSION 3.21)
file(MAKE_DIRECTORY ${WORK_DIR})
set(header ${WORK_DIR}/payload_list.h)
file(REMOVE ${header} ${header}.in)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${LIST_FILE} -DLAYOUT_FILE=${LAYOUT_FILE} -DOUTPUT=${header}
          -DLANGUAGES_FILE=${LANGUAGES_FILE} -P ${CMAKE_CURRENT_LIST_DIR}/read_payload_list.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The message as one line: CMake wraps long messages.
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")

if(DEFINED REFUSED)
  if(result EQUAL 0)
    message(FATAL_ERROR "the list was accepted; expected the configure step to stop with: ${REFUSED}")
  endif()
  if(NOT said MATCHES "${REFUSED}")
    message(FATAL_ERROR "the configure step stopped, but not with \"${REFUSED}\":\n${said}")
  endif()
  if(EXISTS ${header})
    message(FATAL_ERROR "a header was written from a refused list")
  endif()
  message(STATUS "refused as expected: ${said}")
else()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the list was refused:\n${said}")
  endif()
  file(READ ${header} text)
  string(REPLACE "<and>" ";" HEADER "${HEADER}")
  foreach(expected IN LISTS HEADER)
    if(NOT text MATCHES "${expected}")
      message(FATAL_ERROR "the header lacks \"${expected}\":\n${text}")
    endif()
  endforeach()
  message(STATUS "accepted; the header says what was expected")
endif()
