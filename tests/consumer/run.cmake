# Installs the build tree into a fresh prefix, then builds and runs the consumer project against
# it twice: once with CMake (find_package), once with plain compiler calls through pkg-config.
# Called by CTest with BUILD_DIR, WORK_DIR, SOURCE_DIR, CXX and LINKER_FLAGS set, and
# WARNINGS_AS_ERRORS when the build around it fails on a warning: then a warning the installed
# headers give a user's project fails too.
file(REMOVE_RECURSE ${WORK_DIR})
set(warning_flags "")
if(WARNINGS_AS_ERRORS)
  set(warning_flags -Wall -Wextra -Werror)
endif()
string(REPLACE ";" " " warning_flags_text "${warning_flags}")
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
     -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
     "-DCMAKE_CXX_FLAGS=${warning_flags_text}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step(${WORK_DIR}/build/consumer)

# pkg-config, from wherever the installed tree lies.
file(GLOB_RECURSE pc_files ${WORK_DIR}/prefix/*/tessoran_cpu_ref.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs tessoran_cpu_ref RESULT_VARIABLE result
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tessoran_cpu_ref")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
step(${CXX} ${SOURCE_DIR}/main.cpp ${warning_flags} ${flags} ${linker_flags}
     -o ${WORK_DIR}/consumer_pkg_config)
step(${WORK_DIR}/consumer_pkg_config)
