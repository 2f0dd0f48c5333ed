# Script mode: writes to OUTPUT the text of INPUT (CRLF lines) with its letters in upper case: a
# file of the same size and other content.
file(READ "${INPUT}" text)
string(TOUPPER "${text}" text)
string(REPLACE "\r\n" "\n" text "${text}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
