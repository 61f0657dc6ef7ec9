# Runs "vorbelctl types" and checks the listing: ROWS rows in catalogue
# order, five tab-separated columns, and a few rows whose display names and
# palette paths are derived by rule.
#   VORBELCTL  the program;  ROWS  the catalogue size of this build
cmake_policy(SET CMP0054 NEW)
execute_process(COMMAND ${VORBELCTL} types RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vorbelctl types failed (${rc}): ${err}")
endif()

# One list element per row; the rows hold no ";" to confuse CMake lists.
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" rows "${out}")
list(LENGTH rows count)
if(NOT count EQUAL ROWS)
  message(FATAL_ERROR "expected ${ROWS} rows, got ${count}")
endif()

set(index 0)
set(nbuilt 0)
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([0-9]+)\t(com\\.kestro\\.[^\t]+)\t([^\t]+)\t([^\t]+)\t(built|placeholder)$")
    message(FATAL_ERROR "malformed row ${index}: '${row}'")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL index)
    message(FATAL_ERROR "row ${index} is numbered ${CMAKE_MATCH_1}")
  endif()
  if(CMAKE_MATCH_5 STREQUAL "built")
    math(EXPR nbuilt "${nbuilt} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
# Every class of the catalogue is bound now; none bound means the makers
# were never registered.
if(nbuilt EQUAL 0)
  message(FATAL_ERROR "${nbuilt} of ${count} rows are built")
endif()

# EXPECTED: rows without their index, separated by "@", columns by "|".
string(REPLACE "@" ";" expected_rows "${EXPECTED}")
foreach(expected IN LISTS expected_rows)
  string(REPLACE "|" "\t" expected "${expected}")
  string(FIND "${out}\n" "\t${expected}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no row '${expected}'")
  endif()
endforeach()
list(GET rows 0 first)
if(NOT first STREQUAL "0\tcom.kestro.DelayLine\tDelay Line\tBuilding Blocks\tbuilt")
  message(FATAL_ERROR "first row: '${first}'")
endif()
message(STATUS "${count} rows, ${nbuilt} built")
