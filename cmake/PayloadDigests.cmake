# Script mode: writes the table of the payload files' SHA-256 digests that the setup program
# embeds and checks each staged file against.
#   cmake -DOUTPUT=<file> -DENTRIES=<STORED>|<language>|<path>;... -P PayloadDigests.cmake
# One line per file: the resource name as the resource directory keeps it (upper case), the
# language, the digest in lower-case hex. Rows keep the payload list's order.
set(text "")
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 stored)
  list(GET entry 1 language)
  list(GET entry 2 path)
  file(SHA256 "${path}" digest)
  string(APPEND text "${stored} ${language} ${digest}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
