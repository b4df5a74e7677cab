# tessoran_anchors --pairs: a short paired run gives a line for each kind of partner (an anchor,
# a floor line, the same job on one thread, a bandwidth line), and a bad count, or --pairs with
# --benchmark_out, is refused with status 2 and one line before anything runs or is written.
# Called by CTest with PROGRAM (tessoran_anchors) and WORK (a scratch folder) set.
execute_process(
  COMMAND ${PROGRAM} --pairs=2 --benchmark_min_time=0.001
          "--benchmark_filter=^(coalesce_chain_1000|gradient_3840x2160|threads_coverage_3840x2160_t2)/"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "--pairs=2: status ${status}\n${out}\n${err}")
endif()
set(figures "\\| [0-9]+ / [0-9]+ \\| 2 \\| [0-9.]+ \\| [0-9.]+–[0-9.]+ \\|")
foreach(line
    "coalesce_chain_1000/ours \\| coalesce_chain_1000/anchor \\| ours / anchor"
    "gradient_3840x2160/ours \\| gradient_stream_3840x2160/ours \\| of the floor"
    "gradient_3840x2160/ours \\| bound_fill_3840x2160_t1/ours \\| of the bound"
    "threads_coverage_3840x2160_t2/ours \\| threads_coverage_3840x2160_t1/ours \\| speed-up"
    "threads_coverage_3840x2160_t2/ours \\| threads_fill_masks_3840x2160_t2/ours \\| of the bound")
  if(NOT out MATCHES "\\| ${line} ${figures}")
    message(FATAL_ERROR "--pairs=2: no line '${line}' with its figures in\n${out}")
  endif()
endforeach()

foreach(count 0 1001 abc -1 2x "")
  execute_process(COMMAND ${PROGRAM} --pairs=${count} --benchmark_filter=^coalesce_chain_1000/
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "--pairs=N takes a whole number" OR
     out MATCHES "coalesce")
    message(FATAL_ERROR "--pairs=${count}: status ${status}, stdout: ${out}, stderr: ${err}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/kept.json "kept")
execute_process(COMMAND ${PROGRAM} --pairs --benchmark_out=${WORK}/kept.json
                        --benchmark_filter=^coalesce_chain_1000/
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
file(READ ${WORK}/kept.json kept)
if(NOT status EQUAL 2 OR NOT err MATCHES "cannot be combined with --benchmark_out" OR
   NOT kept STREQUAL "kept")
  message(FATAL_ERROR "--pairs with --benchmark_out: status ${status}, stderr: ${err}, file: ${kept}")
endif()
