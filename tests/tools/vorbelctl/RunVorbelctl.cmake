# Runs vorbelctl once and checks its outcome.
#   VORBELCTL  the program;  ARGS  its arguments (a list)
#   EXPECT     "pass" (exit 0) or "fail" (non-zero exit, one line on stderr)
#   SAME       optional: two files that must hold the same bytes afterwards
#   SIMILAR    optional: two layouts that must hold the same text but for the
#              host device's name, which counts the devices of a process
#   ERROR      optional: a regular expression the error line must match
#   OUTPUT     optional: a regular expression the standard output must match
#   CONTAINS   optional: a file and a regular expression its text must match
execute_process(COMMAND ${VORBELCTL} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(EXPECT STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vorbelctl ${ARGS} failed (${rc}): ${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "vorbelctl ${ARGS} succeeded on bad input")
  endif()
  string(REGEX MATCHALL "\n" breaks "${err}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL 1 OR NOT err MATCHES "^(vorbelctl: |usage: )")
    message(FATAL_ERROR "vorbelctl ${ARGS}: expected one error line, got: ${err}")
  endif()
  if(ERROR AND NOT err MATCHES "${ERROR}")
    message(FATAL_ERROR "vorbelctl ${ARGS}: the error line does not match \"${ERROR}\": ${err}")
  endif()
  message(STATUS "refused as expected: ${err}")
endif()

if(SAME)
  list(GET SAME 0 first)
  list(GET SAME 1 second)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${second} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${first} and ${second} differ")
  endif()
endif()

if(SIMILAR)
  list(GET SIMILAR 0 first)
  list(GET SIMILAR 1 second)
  file(READ ${first} first_text)
  file(READ ${second} second_text)
  set(device_name "displayName=\"Vorbel Plugin_[0-9]+\"")
  string(REGEX REPLACE "${device_name}" "displayName=\"Vorbel Plugin_N\"" first_text "${first_text}")
  string(REGEX REPLACE "${device_name}" "displayName=\"Vorbel Plugin_N\"" second_text "${second_text}")
  if(NOT first_text STREQUAL second_text)
    message(FATAL_ERROR "${first} and ${second} differ in more than the host device's name")
  endif()
endif()

if(OUTPUT AND NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "vorbelctl ${ARGS}: the output does not match \"${OUTPUT}\": ${out}")
endif()

if(CONTAINS)
  list(GET CONTAINS 0 file)
  list(GET CONTAINS 1 pattern)
  file(READ ${file} text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${file} does not match \"${pattern}\"")
  endif()
endif()
