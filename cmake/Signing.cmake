# Authenticode signatures by the maker (osslsigncode, SHA-256), when a certificate is given.
#
# quillon_sign_after_build(TARGET)   signs TARGET's program right after it is linked
#
# The password stays in its file: osslsigncode reads it from there at signing time, so only the
# file's path is in the cache, in build.ninja and on any printed command line. Without
# QUILLON_SIGN_PKCS12 nothing is signed and the build stays byte for byte reproducible.
#
# The same file is also the signing step itself, run at build time as
#   cmake -DSIGN_FILE=<program> -DSIGN_TOOL=... -DSIGN_PKCS12=... -DSIGN_PASSWORD_FILE=...
#         [-DSIGN_TIMESTAMP_URL=...] -P Signing.cmake

# What the signature names: the product and the maker's web address (src/identity/product_identity.h).
set(QUILLON_SIGN_DESCRIPTION "Lockmere")
set(QUILLON_SIGN_URL "https://www.velto.example/")

if(CMAKE_SCRIPT_MODE_FILE)
  # osslsigncode never writes over its input: sign into a new file, then put it in place. On
  # failure the unsigned program is removed, so that the next build links and signs it again
  # instead of packing or shipping it unsigned.
  set(timestamp "")
  if(SIGN_TIMESTAMP_URL)
    set(timestamp -ts ${SIGN_TIMESTAMP_URL})
  endif()
  set(signed "${SIGN_FILE}.signed")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND ${SIGN_TOOL} sign -pkcs12 ${SIGN_PKCS12} -readpass ${SIGN_PASSWORD_FILE}
      -h sha256 -n ${QUILLON_SIGN_DESCRIPTION} -i ${QUILLON_SIGN_URL} ${timestamp}
      -in ${SIGN_FILE} -out ${signed}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS "${signed}")
    file(REMOVE "${signed}" "${SIGN_FILE}")
    message(FATAL_ERROR "signing ${SIGN_FILE} failed (${result}):\n${output}")
  endif()
  file(RENAME "${signed}" "${SIGN_FILE}")
  return()
endif()

set(QUILLON_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the code-signing certificate and its key; empty builds unsigned")
set(QUILLON_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the PKCS#12 file's password (only this path is kept, never the password)")
set(QUILLON_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping service for the signatures; empty signs without a time stamp")

if(QUILLON_SIGN_PKCS12)
  if(NOT EXISTS "${QUILLON_SIGN_PKCS12}")
    message(FATAL_ERROR "QUILLON_SIGN_PKCS12: no file ${QUILLON_SIGN_PKCS12}")
  endif()
  if(NOT QUILLON_SIGN_PASSWORD_FILE OR NOT EXISTS "${QUILLON_SIGN_PASSWORD_FILE}")
    message(FATAL_ERROR "QUILLON_SIGN_PKCS12 needs QUILLON_SIGN_PASSWORD_FILE, a file holding its password")
  endif()
  find_program(QUILLON_OSSLSIGNCODE osslsigncode)
  if(NOT QUILLON_OSSLSIGNCODE)
    message(FATAL_ERROR "signing needs osslsigncode (scripts/install-deps.sh installs it)")
  endif()
  message(STATUS "Signing with ${QUILLON_SIGN_PKCS12}")
endif()

function(quillon_sign_after_build target)
  if(NOT QUILLON_SIGN_PKCS12)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSIGN_FILE=$<TARGET_FILE:${target}> -DSIGN_TOOL=${QUILLON_OSSLSIGNCODE}
      -DSIGN_PKCS12=${QUILLON_SIGN_PKCS12} -DSIGN_PASSWORD_FILE=${QUILLON_SIGN_PASSWORD_FILE}
      -DSIGN_TIMESTAMP_URL=${QUILLON_SIGN_TIMESTAMP_URL} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
