# Script mode: reads a payload list and a layout list as the configure step does (after the table
# of interface languages LANGUAGES_FILE, the product's when not given) and writes the header from
# them, so that a test can see what the build makes of a list, or that it stops.
#   cmake -DLIST_FILE=<list> -DLAYOUT_FILE=<layout> -DOUTPUT=<header> [-DLANGUAGES_FILE=<table>]
#         -P read_payload_list.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Languages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PayloadList.cmake)
if(NOT LANGUAGES_FILE)
  set(LANGUAGES_FILE ${CMAKE_CURRENT_LIST_DIR}/../../res/languages.list)
endif()
quillon_read_languages(${LANGUAGES_FILE})
quillon_read_payload_list(${LIST_FILE} ${LAYOUT_FILE})
quillon_write_payload_header(${OUTPUT})
