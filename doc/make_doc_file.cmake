# Run by the build (cmake -P): makes a file to install from its source in doc/.
#   INPUT   the source file
#   ROFF    with SCDOC: the manual page, turned by scdoc from INPUT into roff
#   OUTPUT  the gzipped file (gzip -9n: no name or time stamp inside, so that the
#           same sources give the same package)
# Any failure stops the build with the tool's own message.
set(plain ${INPUT})
if(DEFINED SCDOC)
  execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${ROFF}
                  ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${ROFF})
    message(FATAL_ERROR "scdoc failed on ${INPUT}: ${errors}")
  endif()
  set(plain ${ROFF})
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${plain} OUTPUT_FILE ${OUTPUT}
                ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip failed on ${plain}: ${errors}")
endif()
