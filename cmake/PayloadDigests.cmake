# Script mode: writes the table of the payload files' SHA-256 digests that the setup program
# embeds and checks each staged file against.
#   cmake -DOUTPUT=<file> -DENTRIES=<row>|<STORED>|<language>|<path>;... -P PayloadDigests.cmake
# One line per file, each digest bound to its row and its language: the row's number in the
# payload list (from 0), its resource name as the resource directory keeps it (upper case), the
# language, the digest in lower-case hex. Lines keep the payload list's order.
set(text "")
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 row)
  list(GET entry 1 stored)
  list(GET entry 2 language)
  list(GET entry 3 path)
  file(SHA256 "${path}" digest)
  string(APPEND text "${row} ${stored} ${language} ${digest}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
