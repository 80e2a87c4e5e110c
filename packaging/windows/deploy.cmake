# Puts the Windows program together in one folder, as the portable zip and the installer carry
# it: quillory.exe and quillory-secure.exe, data\app.dll, the DLLs they import (found with
# objdump, recursively: Qt, the compiler's runtime, QtKeychain), the libraries secure text loads
# on first use (OpenSSL's libcrypto, libargon2), the Qt plug-ins a desktop program needs, the QML
# modules the module's QML imports (found with qmlimportscanner) and a qt.conf. Everything is
# stripped of its debug information.
#
#   cmake -DSTAGE=<dir> -DPROGRAMS=<exe|...> -DAPP_DLL=<app.dll> -DQT_PREFIX=<sdk>
#         -DRUNTIME_DIRS=<dir|...> -DOBJDUMP=<objdump> -DSTRIP=<strip>
#         -DQMLIMPORTSCANNER=<qmlimportscanner> -DQML_ROOT=<dir with the QML files>
#         -P deploy.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var STAGE PROGRAMS APP_DLL QT_PREFIX RUNTIME_DIRS OBJDUMP STRIP QMLIMPORTSCANNER QML_ROOT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "deploy.cmake: ${var} is not set")
  endif()
endforeach()

# Lists come separated by "|" (a ";" would split the command line).
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "|" ";" RUNTIME_DIRS "${RUNTIME_DIRS}")

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/data" "${STAGE}/plugins" "${STAGE}/qml")

set(search_dirs "${QT_PREFIX}/bin" ${RUNTIME_DIRS})
set(deployed "")  # lower-case names of the DLLs beside the programs
set(scanned "")   # binaries whose imports were followed

# Copies the DLLs that `binary` imports and that a search folder holds (the rest are the
# system's own), then follows theirs.
function(deploy_imports binary)
  if(binary IN_LIST scanned)
    return()
  endif()
  list(APPEND scanned "${binary}")
  set(scanned "${scanned}" PARENT_SCOPE)
  execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deploy.cmake: objdump cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  foreach(line ${lines})
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(key IN_LIST deployed)
      continue()
    endif()
    foreach(dir ${search_dirs})
      if(EXISTS "${dir}/${name}")
        file(COPY "${dir}/${name}" DESTINATION "${STAGE}")
        list(APPEND deployed "${key}")
        set(deployed "${deployed}" PARENT_SCOPE)
        deploy_imports("${dir}/${name}")
        set(deployed "${deployed}" PARENT_SCOPE)
        set(scanned "${scanned}" PARENT_SCOPE)
        break()
      endif()
    endforeach()
  endforeach()
endfunction()

foreach(program ${PROGRAMS})
  file(COPY "${program}" DESTINATION "${STAGE}")
  deploy_imports("${program}")
endforeach()
file(COPY "${APP_DLL}" DESTINATION "${STAGE}/data")
deploy_imports("${APP_DLL}")

# Loaded by name when secure text is first used.
foreach(name libcrypto-3-x64.dll libargon2.dll)
  string(TOLOWER "${name}" key)
  if(NOT EXISTS "${QT_PREFIX}/bin/${name}")
    message(FATAL_ERROR "deploy.cmake: ${name} is not in ${QT_PREFIX}/bin")
  endif()
  if(NOT key IN_LIST deployed)
    file(COPY "${QT_PREFIX}/bin/${name}" DESTINATION "${STAGE}")
    list(APPEND deployed "${key}")
    deploy_imports("${QT_PREFIX}/bin/${name}")
  endif()
endforeach()

# The plug-ins: the Windows platform, its style, images and icons, and TLS through Schannel.
foreach(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qsvg.dll imageformats/qico.dll
               imageformats/qjpeg.dll imageformats/qgif.dll iconengines/qsvgicon.dll tls/qschannelbackend.dll
               tls/qcertonlybackend.dll)
  if(EXISTS "${QT_PREFIX}/plugins/${plugin}")
    get_filename_component(folder "${plugin}" DIRECTORY)
    file(COPY "${QT_PREFIX}/plugins/${plugin}" DESTINATION "${STAGE}/plugins/${folder}")
    deploy_imports("${QT_PREFIX}/plugins/${plugin}")
  elseif(plugin STREQUAL "platforms/qwindows.dll")
    message(FATAL_ERROR "deploy.cmake: the Windows platform plug-in is not in ${QT_PREFIX}/plugins")
  endif()
endforeach()

# The QML modules the module's files import, with the plug-ins inside them.
execute_process(COMMAND "${QMLIMPORTSCANNER}" -rootPath "${QML_ROOT}" -importPath "${QT_PREFIX}/qml"
  OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "deploy.cmake: qmlimportscanner failed")
endif()
string(JSON count LENGTH "${imports}")
set(qml_dirs "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON path ERROR_VARIABLE no_path GET "${imports}" ${i} path)
    if(no_path OR NOT path OR NOT IS_DIRECTORY "${path}")
      continue()
    endif()
    file(RELATIVE_PATH rel "${QT_PREFIX}/qml" "${path}")
    if(rel MATCHES "^\\.\\.")
      continue() # the module's own QML lives inside app.dll
    endif()
    list(APPEND qml_dirs "${rel}")
  endforeach()
endif()
list(REMOVE_DUPLICATES qml_dirs)
# Each module's own files only: its sub-folders are other modules, deployed when imported.
foreach(rel ${qml_dirs})
  file(GLOB files LIST_DIRECTORIES false "${QT_PREFIX}/qml/${rel}/*")
  foreach(f ${files})
    if(f MATCHES "\\.qmltypes$")
      continue()
    endif()
    file(COPY "${f}" DESTINATION "${STAGE}/qml/${rel}")
    if(f MATCHES "\\.dll$")
      deploy_imports("${f}")
    endif()
  endforeach()
endforeach()

file(WRITE "${STAGE}/qt.conf" "[Paths]\nPlugins=plugins\nQmlImports=qml\n")

# Debug information stays in the build (23 MB of runtime alone becomes 4 MB).
file(GLOB_RECURSE binaries "${STAGE}/*.dll" "${STAGE}/*.exe")
foreach(binary ${binaries})
  execute_process(COMMAND "${STRIP}" --strip-debug "${binary}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deploy.cmake: cannot strip ${binary}")
  endif()
endforeach()
list(LENGTH deployed dll_count)
message(STATUS "Windows program in ${STAGE}: ${dll_count} DLLs, QML modules ${qml_dirs}")
