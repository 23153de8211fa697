# cmake -DTOOL=... -DARGS=a|b -DEXPECT_RC=N [-DSTDOUT_MATCH=regex] [-DSTDERR_MATCH=regex] [-DREAL_DATA=a|b]
#       [-DLAUNCHER=a|b] -P RunTool.cmake
# Runs one tool and checks its exit status and what it printed. Without the real data files it
# needs (REAL_DATA) it only says so, which ctest reports as a skip; where S101_DATA_REQUIRED is
# set (CI) their absence fails.
string(REPLACE "|" ";" needed "${REAL_DATA}")
foreach(file ${needed})
  if(NOT EXISTS "${file}")
    if(NOT "$ENV{S101_DATA_REQUIRED}" STREQUAL "" AND NOT "$ENV{S101_DATA_REQUIRED}" STREQUAL "0")
      message(FATAL_ERROR "real IHO data required (S101_DATA_REQUIRED) but missing: ${file}")
    endif()
    message("REAL DATA MISSING: ${file}; set S101_DATA_DIR")
    return()
  endif()
endforeach()
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" launcher "${LAUNCHER}")
execute_process(COMMAND ${launcher} "${TOOL}" ${arguments} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${rc}" STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit status ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED STDOUT_MATCH AND NOT out MATCHES "${STDOUT_MATCH}")
  message(FATAL_ERROR "stdout does not match '${STDOUT_MATCH}':\n${out}")
endif()
if(DEFINED STDERR_MATCH AND NOT err MATCHES "${STDERR_MATCH}")
  message(FATAL_ERROR "stderr does not match '${STDERR_MATCH}':\n${err}")
endif()
