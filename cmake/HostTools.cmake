# Tools that run on the build machine (container writer, generators) form a project of their
# own, built with the build machine's compiler even when the product is cross-compiled.
include(ExternalProject)

set(QUILLON_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/hosttools)
# Sets QUILLON_<TOOL> to each tool's path and QUILLON_HOST_TOOL_BYPRODUCTS to all of them.
include(${CMAKE_SOURCE_DIR}/tools/byproducts.cmake)

ExternalProject_Add(hosttools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
  BINARY_DIR ${QUILLON_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DLZMA_SDK_DIR=${LZMA_SDK_DIR} -DQUILLON_WERROR=${QUILLON_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUILLON_HOST_TOOL_BYPRODUCTS})
