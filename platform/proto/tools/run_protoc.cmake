# Runs protoc for one schema file and passes its messages on, except the
# warnings about imports that the schema carries on purpose without using them.
execute_process(
  COMMAND ${PROTOC} -I${MODULE}=${SOURCE_DIR} -I${PROTOBUF_INCLUDE} ${EXTRA} -o ${OUT} ${PROTO}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REGEX REPLACE "[^\n]*warning: Import [^\n]* is unused[.]\n?" "" err "${err}")
if(NOT err STREQUAL "")
  message("${err}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "protoc failed for ${PROTO}")
endif()
