# Compile and link settings shared by every target of our own (third-party code does not get -Werror).
add_library(quillon_options INTERFACE)

if(MSVC)
  target_compile_options(quillon_options INTERFACE /W4 $<$<BOOL:${QUILLON_WERROR}>:/WX>)
else()
  target_compile_options(quillon_options INTERFACE -Wall -Wextra $<$<BOOL:${QUILLON_WERROR}>:-Werror>)
endif()

if(WIN32)
  target_compile_definitions(quillon_options INTERFACE
    UNICODE _UNICODE STRICT NOMINMAX STRSAFE_NO_DEPRECATE
    _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800
    # Wide printf functions keep the platform's meaning of %s (a wide string).
    __USE_MINGW_ANSI_STDIO=0)
  if(MINGW)
    # Self-contained: no libgcc, libstdc++ or winpthread DLLs beside the program.
    target_link_options(quillon_options INTERFACE -static -static-libgcc -static-libstdc++
      $<$<CONFIG:Release>:-s>  # no debug sections from the static runtime in a release
      # The same source gives the same bytes: no link time in the PE header (nor, through it,
      # in the checksum).
      -Wl,--no-insert-timestamp
      # Nothing registers a structured exception handler: the compiler unwinds C++ exceptions
      # with DWARF tables and the runtime's startup touches no handler chain. Saying so in the
      # header (this linker writes no SafeSEH table) lets Windows refuse any handler that would
      # point into the image.
      -Wl,--no-seh)
  endif()
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # Nor the folders it was built in: __FILE__ and any debug information name files relative to
  # the source and build folders. The build folder comes last, as it may lie inside the source
  # folder and the last matching map wins.
  target_compile_options(quillon_options INTERFACE
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

if(QUILLON_HOST_CORE AND QUILLON_SANITIZE)
  target_compile_options(quillon_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quillon_options INTERFACE -fsanitize=address,undefined)
endif()

if(QUILLON_HOST_CORE AND QUILLON_FUZZ)
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  target_compile_options(quillon_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(quillon_options INTERFACE -fsanitize=address,undefined)
endif()

set(QUILLON_BUILD_TESTS ON CACHE BOOL "Build the tests")
