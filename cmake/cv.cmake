# Test code builds unoptimised and without debug information, in about half
# the compile time; the code under test keeps the build's own flags. The
# inline templates that test files share with that code are the exception:
# the linker keeps the first copy, a test file's. A test binary that drives
# data nested as deep as the readers allow through them (the JSON DOM's copy,
# comparison, dump and parse) is marked DEEP_TESTS and keeps the build's
# flags, so that those walks take the frames that platform/base/stack.h sizes
# and the time they take optimised.
set(CV_TEST_COMPILE_OPTIONS -O0 -g0)

# The environment of every test binary; the sanitizer build adds its leak
# suppressions (the e2e runner hands the *SAN_OPTIONS on to each child).
function(cv_test_environment out)
  set(_env "CV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "CV_BINARY_DIR=${PROJECT_BINARY_DIR}" "CV_PYTHON=${CV_PYTHON}")
  if(CV_ASAN)
    list(APPEND _env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/test/sanitizer/lsan.supp:print_suppressions=0")
  endif()
  set(${out} "${_env}" PARENT_SCOPE)
endfunction()

# cv_library(NAME <target> [SOURCES ...] [DEPS ...] [TESTS ...] [TEST_DEPS ...] [DEEP_TESTS]
#            [LABELS ...])
#
# One static library per directory. Sources default to every .cpp in the directory
# that is not a test (*_test.cpp); tests default to every *_test.cpp, built into one
# test binary <target>_test registered in CTest with the label `unit`
# (override with LABELS), at CV_TEST_COMPILE_OPTIONS unless DEEP_TESTS.
function(cv_library)
  cmake_parse_arguments(A "DEEP_TESTS" "NAME" "SOURCES;DEPS;TESTS;TEST_DEPS;LABELS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER A_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  endif()
  if(A_SOURCES)
    add_library(${A_NAME} STATIC ${A_SOURCES})
    target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
  if(CV_TESTS)
    if(NOT A_TESTS)
      file(GLOB A_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    endif()
    if(A_TESTS)
      if(NOT A_LABELS)
        set(A_LABELS unit)
      endif()
      add_executable(${A_NAME}_test ${A_TESTS})
      target_link_libraries(${A_NAME}_test PRIVATE ${A_NAME} ${A_TEST_DEPS} cv_test_main GTest::gmock)
      if(NOT A_DEEP_TESTS)
        target_compile_options(${A_NAME}_test PRIVATE ${CV_TEST_COMPILE_OPTIONS})
      endif()
      add_test(NAME ${A_NAME} COMMAND ${A_NAME}_test)
      cv_test_environment(_env)
      set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}"
        ENVIRONMENT "${_env}")
    endif()
  endif()
endfunction()

# cv_test(NAME <test> SOURCES ... DEPS ... LABELS ... [DEEP_TESTS]): an extra
# test binary, at CV_TEST_COMPILE_OPTIONS unless DEEP_TESTS.
function(cv_test)
  cmake_parse_arguments(A "DEEP_TESTS" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT CV_TESTS)
    return()
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} cv_test_main GTest::gmock)
  if(NOT A_DEEP_TESTS)
    target_compile_options(${A_NAME} PRIVATE ${CV_TEST_COMPILE_OPTIONS})
  endif()
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  cv_test_environment(_env)
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}"
    ENVIRONMENT "${_env}")
endfunction()

# cv_write_target_graph(<file>): every target of the project as lines of
# tab-separated fields, for the include check (scripts/check_includes.py):
#   target <name> <type> <source dir>
#   source <name> <file>        a source of the target, as listed
#   link <name> <dep>           a target or library it links
#   interface <name> <dep>      one it hands on to whoever links it (for an
#                               interface library, also the ones it links)
function(cv_write_target_graph file)
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_out "")
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "UTILITY")
        continue()
      endif()
      string(APPEND _out "target\t${_t}\t${_type}\t${_dir}\n")
      set(_props INTERFACE_SOURCES INTERFACE_LINK_LIBRARIES)
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND _props SOURCES LINK_LIBRARIES)
      endif()
      foreach(_p ${_props})
        get_target_property(_values ${_t} ${_p})
        if(NOT _values)
          continue()
        endif()
        if(_p MATCHES "SOURCES$")
          set(_kind source)
        elseif(_p STREQUAL "LINK_LIBRARIES")
          set(_kind link)
        else()
          set(_kind interface)
        endif()
        foreach(_v ${_values})
          string(APPEND _out "${_kind}\t${_t}\t${_v}\n")
        endforeach()
      endforeach()
    endforeach()
  endwhile()
  file(WRITE ${file} "${_out}")
endfunction()
