# Writes the text file IN to OUT with CR LF line ends, and a UTF-8 byte order
# mark when it holds more than ASCII, as Notepad on any Windows reads it:
#   cmake -DIN=... -DOUT=... -P crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(text MATCHES "[^\t\r\n -~]")
  string(ASCII 239 187 191 bom)
  set(text "${bom}${text}")
endif()
file(WRITE "${OUT}" "${text}")
