# Runs a test program and passes only when it exits 0 and its output matches a pattern.
# ctest's PASS_REGULAR_EXPRESSION alone ignores the exit code, so a program that printed the
# expected text and then crashed would still pass.
#   cmake -DPATTERN=<regex> [-DEXPECT_FAILURE=ON] -P run-and-match.cmake -- PROGRAM [ARGS...]
# With EXPECT_FAILURE the program must exit non-zero instead (a check that must refuse).
# In PATTERN, "\n" stands for a line break (the output's CR are dropped first: Wine writes CR LF).
set(command)
set(after_separator FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED PATTERN)
  message(FATAL_ERROR "usage: cmake -DPATTERN=<regex> -P run-and-match.cmake -- PROGRAM [ARGS...]")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
string(REPLACE "\r" "" output "${output}")
message("${output}")
string(REPLACE "\\n" "\n" pattern "${PATTERN}")
if(EXPECT_FAILURE)
  if(result STREQUAL "0")
    message(FATAL_ERROR "exit status 0 (expected a failure)")
  endif()
elseif(NOT result STREQUAL "0")
  message(FATAL_ERROR "exit status ${result} (expected 0)")
endif()
if(NOT output MATCHES "${pattern}")
  message(FATAL_ERROR "the output does not match: ${PATTERN}")
endif()
