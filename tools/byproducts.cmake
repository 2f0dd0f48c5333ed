# The host tools' executables, by the variable the product build knows each one by.
set(QUILLON_HOST_TOOL_BYPRODUCTS "")
foreach(tool lzpack payloadgen dlggen artgen)
  string(TOUPPER ${tool} var)
  set(QUILLON_${var} ${QUILLON_HOST_TOOLS_DIR}/${tool}${CMAKE_HOST_EXECUTABLE_SUFFIX})
  list(APPEND QUILLON_HOST_TOOL_BYPRODUCTS ${QUILLON_${var}})
endforeach()
