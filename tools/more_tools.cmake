# Generators of the wizard's resources: the dialog template's exact bytes and the artwork.
add_executable(dlggen dlggen.cpp)
# The control and bitmap identifiers, from the program's own resource header.
target_include_directories(dlggen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../res)
target_compile_options(dlggen PRIVATE ${tool_warnings})
add_executable(artgen artgen.cpp)
target_compile_options(artgen PRIVATE ${tool_warnings})
# The artwork is floating-point arithmetic: no fused multiply-add (the default of some compilers
# and processors), so that every build machine draws the same bytes.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(artgen PRIVATE -ffp-contract=off)
endif()
