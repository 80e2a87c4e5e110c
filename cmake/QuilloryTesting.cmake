# quillory_add_test(<name> SOURCES ... [LIBS ...] LABELS ... [DESKTOP] [TIMEOUT s] [ENV ...])
#
# Registers one QtTest (or plain) executable with CTest. Tests run offscreen unless
# DESKTOP is given: those need the private X session that scripts/test.sh provides and
# share it, so they hold the x11_desktop lock.
if(QUILLORY_BUILD_TESTS)
  enable_testing()
endif()

function(quillory_add_test name)
  if(NOT QUILLORY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "DESKTOP" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env ${T_ENV})
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x11_desktop)
    list(APPEND env QT_QPA_PLATFORM=xcb)
  else()
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()
