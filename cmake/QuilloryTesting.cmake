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
  # Tests that drive the Linux desktop (X11, AT-SPI, PulseAudio) have no Windows build.
  if(T_DESKTOP AND QUILLORY_WINDOWS_QT)
    return()
  endif()
  # Windows tests take the module as its static library (app/module.cmake says why).
  if(WIN32)
    list(TRANSFORM T_LIBS REPLACE "^app$" app_module)
  endif()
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
  if(QUILLORY_WINDOWS_QT)
    quillory_wine_test_environment(env labels "${env}" "${T_LABELS}")
  else()
    set(labels ${T_LABELS})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()

# In the Windows build with Qt every test that runs Qt under Wine carries the label `windows`
# (the Qt-free host's tests keep `host-win32`). Wine hands no variable starting with QT_ to a
# program: WINEQT_X reaches it as QT_X. QtTest writes to the debugger unless told otherwise.
# cmake/wine-run.sh puts the folders with the Qt and runtime DLLs on WINEPATH.
function(quillory_wine_test_environment env_out labels_out env labels)
  set(out "")
  foreach(entry ${env})
    if(entry MATCHES "^QT_")
      list(APPEND out "WINE${entry}")
    else()
      list(APPEND out "${entry}")
    endif()
  endforeach()
  # The offscreen platform draws with FreeType from a font folder, not with the system's fonts.
  list(APPEND out "WINEQT_QPA_FONTDIR=Z:${QUILLORY_TEST_FONT_DIR}")
  list(APPEND out WINEQT_FORCE_STDERR_LOGGING=1 "QUILLORY_WINE_DLL_DIRS=${QUILLORY_WINE_DLL_DIRS}")
  if("host-win32" IN_LIST labels)
    set(${labels_out} host-win32 PARENT_SCOPE)
  else()
    set(${labels_out} windows PARENT_SCOPE)
  endif()
  set(${env_out} "${out}" PARENT_SCOPE)
endfunction()
