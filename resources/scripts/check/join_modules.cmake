# Script mode: joins the check script's modules into OUT, in the order of MODULES ("|"-separated
# paths relative to DIR). The text starts with a UTF-8 byte-order mark and runs inside one
# function scope, so the page sees only what the script publishes on its window. Every module
# after the first HEADLESS ones is opened by a comment line "// @@@ <path>".
string(ASCII 239 187 191 bom)
string(REPLACE "|" ";" modules "${MODULES}")
set(text "${bom}(function () {\n'use strict';\n")
set(i 0)
foreach(m IN LISTS modules)
  file(READ "${DIR}/${m}" body)
  if(i GREATER_EQUAL HEADLESS)
    string(APPEND text "// @@@ ${m}\n")
  endif()
  string(APPEND text "${body}\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND text "})();\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
