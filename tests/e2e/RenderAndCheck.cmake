# Renders a layout through the plug-in bundle with auhost and checks the
# output against reference.py at the latency the unit reported, so a render
# through the re-blocking adapter is held to exactly its one block of delay.
#   AUHOST, BUNDLE, LAYOUT, INPUT, OUT  the program, the bundle, the layout,
#                                       the input and the rendered WAV
#   PYTHON, REFERENCE, VARIANT          the reference check
#   EXTRA                               further auhost arguments, blank-separated
#   LAG                                 optional: the latency the unit must report
separate_arguments(extra UNIX_COMMAND "${EXTRA}")
execute_process(COMMAND ${AUHOST} render ${BUNDLE} --flavour effect --layout ${LAYOUT} --in ${INPUT} --out ${OUT}
                        ${extra}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "auhost render failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "latency reported: ([0-9]+) frames")
  message(FATAL_ERROR "auhost did not report the unit's latency: ${out}")
endif()
set(reported ${CMAKE_MATCH_1})
# An output whose delay changed on the way matches no one lag.
if(out MATCHES "latency changed")
  message(FATAL_ERROR "the unit's latency changed while it rendered: ${out}")
endif()
if(DEFINED LAG AND NOT reported EQUAL LAG)
  message(FATAL_ERROR "the unit reported a latency of ${reported} frames, not ${LAG}")
endif()
execute_process(COMMAND ${PYTHON} ${REFERENCE} check --layout ${LAYOUT} --variant ${VARIANT} --lag ${reported}
                        --in ${INPUT} --out ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the output does not match its reference at a lag of ${reported} frames: ${out}${err}")
endif()
