# Script mode: reads a payload list and a layout list as the configure step does and writes the
# header from them, so that a test can see what the build makes of a list, or that it stops.
#   cmake -DLIST_FILE=<list> -DLAYOUT_FILE=<layout> -DOUTPUT=<header> -P read_payload_list.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PayloadList.cmake)
quillon_read_payload_list(${LIST_FILE} ${LAYOUT_FILE})
quillon_write_payload_header(${OUTPUT})
