# The LZMA SDK's C sources are not part of this tree. On Debian they come from the lzma-dev
# package; elsewhere point LZMA_SDK_DIR at the SDK's C folder.
find_path(LZMA_SDK_DIR LzmaDec.c
  PATHS /usr/include/lzma
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Folder holding the LZMA SDK sources (LzmaDec.c, LzmaEnc.c, LzFind.c)")
if(NOT LZMA_SDK_DIR)
  message(FATAL_ERROR "LZMA SDK sources not found: install lzma-dev or set LZMA_SDK_DIR")
endif()

add_library(lzma_dec STATIC ${LZMA_SDK_DIR}/LzmaDec.c)
target_include_directories(lzma_dec SYSTEM PUBLIC ${LZMA_SDK_DIR})
target_compile_definitions(lzma_dec PUBLIC _7ZIP_ST)
if(QUILLON_HOST_CORE AND QUILLON_SANITIZE)
  target_compile_options(lzma_dec PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(QUILLON_HOST_CORE AND QUILLON_FUZZ)
  target_compile_options(lzma_dec PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()
