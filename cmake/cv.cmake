# The environment of every test binary; the sanitizer build adds its leak
# suppressions (the e2e runner hands the *SAN_OPTIONS on to each child).
function(cv_test_environment out)
  set(_env "CV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "CV_BINARY_DIR=${PROJECT_BINARY_DIR}" "CV_PYTHON=${CV_PYTHON}")
  if(CV_ASAN)
    list(APPEND _env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/test/sanitizer/lsan.supp:print_suppressions=0")
  endif()
  set(${out} "${_env}" PARENT_SCOPE)
endfunction()

# cv_library(NAME <target> [SOURCES ...] [DEPS ...] [TESTS ...] [TEST_DEPS ...] [TEST_OPTIONS ...]
#            [LABELS ...])
#
# One static library per directory. Sources default to every .cpp in the directory
# that is not a test (*_test.cpp); tests default to every *_test.cpp, built into one
# test binary <target>_test registered in CTest with the label `unit`
# (override with LABELS); TEST_OPTIONS are compile options of the test binary only.
function(cv_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;TESTS;TEST_DEPS;TEST_OPTIONS;LABELS" ${ARGN})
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
      if(A_TEST_OPTIONS)
        target_compile_options(${A_NAME}_test PRIVATE ${A_TEST_OPTIONS})
      endif()
      add_test(NAME ${A_NAME} COMMAND ${A_NAME}_test)
      cv_test_environment(_env)
      set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}"
        ENVIRONMENT "${_env}")
    endif()
  endif()
endfunction()

# cv_test(NAME <test> SOURCES ... DEPS ... LABELS ...): an extra test binary.
function(cv_test)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT CV_TESTS)
    return()
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} cv_test_main GTest::gmock)
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  cv_test_environment(_env)
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}"
    ENVIRONMENT "${_env}")
endfunction()
