# Generators of the wizard's resources: the dialog template's exact bytes and the artwork.
add_executable(dlggen dlggen.cpp)
target_compile_options(dlggen PRIVATE ${tool_warnings})
add_executable(artgen artgen.cpp)
target_compile_options(artgen PRIVATE ${tool_warnings})
