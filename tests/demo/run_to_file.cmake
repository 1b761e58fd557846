# cmake -DPROGRAM=<program> -DARGUMENT=<argument> -DOUTPUT=<file> -P run_to_file.cmake
# Runs the program, shows what it prints and writes it to OUTPUT; fails when
# the program fails, and then leaves no OUTPUT (an old one is removed first).
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${PROGRAM}" "${ARGUMENT}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
message("${text}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} failed: ${status}")
endif()
file(WRITE "${OUTPUT}" "${text}")
