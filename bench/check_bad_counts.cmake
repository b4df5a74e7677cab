# Both measuring tools refuse a pair count that is not a whole number of at least 40, with
# status 2 and a message, instead of running (or crashing on an empty list of timings).
# Called by CTest with PROGRAM (paired_timing) and SCRIPT (measure_self_test.sh) set.
foreach(count abc 0 -5 39 4x)
  execute_process(COMMAND ${PROGRAM} ${count} /bin/true /bin/true
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status EQUAL 2 OR NOT err MATCHES "PAIRS must be a whole number")
    message(FATAL_ERROR "paired_timing ${count}: status ${status}, stderr: ${err}")
  endif()
  execute_process(COMMAND bash ${SCRIPT} ${count}
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status EQUAL 2 OR NOT err MATCHES "PAIRS must be a whole number")
    message(FATAL_ERROR "measure_self_test.sh ${count}: status ${status}, stderr: ${err}")
  endif()
endforeach()
