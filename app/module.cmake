# The module itself: libapp.so in data/ beside the host executable.
#
# Each feature lists its screens (view models and QML views) with quillory_app_screens in its
# own CMakeLists.txt; they are compiled here, where QML registers them.
get_property(app_features GLOBAL PROPERTY QUILLORY_APP_FEATURES)
get_property(screen_sources GLOBAL PROPERTY QUILLORY_APP_SCREEN_SOURCES)
get_property(screen_qml GLOBAL PROPERTY QUILLORY_APP_SCREEN_QML)
set(app_screen_sources "")
foreach(f ${screen_sources})
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
  list(APPEND app_screen_sources ${rel})
endforeach()
set(app_screen_qml qml/Main.qml)
foreach(f ${screen_qml})
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
  list(APPEND app_screen_qml ${rel})
endforeach()

# On Windows the module is built as the static library app_module, which app.dll takes in
# whole: a PE program that linked app.dll and the static libraries it was made from would get
# every symbol twice, and one that linked app.dll alone could not use the module's signals by
# address (a function's address differs on each side of a DLL without import declarations).
# Tests link app_module there.
if(WIN32)
  set(app_target app_module)
  add_library(app_module STATIC
    module_entry.cpp
    app.h app.cpp
    providers.h providers.cpp
  )
else()
  set(app_target app)
  add_library(app SHARED
    module_entry.cpp
    app.h app.cpp
    providers.h providers.cpp
  )
endif()
target_include_directories(${app_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The type registration includes each view model's header by its bare name.
set(app_screen_dirs "")
foreach(src ${app_screen_sources})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR}/${src} DIRECTORY)
  list(APPEND app_screen_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES app_screen_dirs)
target_include_directories(${app_target} PRIVATE ${app_screen_dirs})
target_link_libraries(${app_target} PUBLIC
  app_core ${app_features}
  Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick QCoro6::Core QCoro6::Qml)
if(WIN32)
  # The Windows host loads data\app.dll: a DLL is a runtime output, and MinGW would call it
  # libapp.dll.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/app_dll.cpp "// app.dll: the whole of app_module.\n")
  add_library(app SHARED ${CMAKE_CURRENT_BINARY_DIR}/app_dll.cpp)
  target_link_libraries(app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,app_module>")
  set_target_properties(app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLORY_DATA_DIR} PREFIX "" OUTPUT_NAME app)
else()
  set_target_properties(app PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QUILLORY_DATA_DIR}
    OUTPUT_NAME app)
endif()

# Every QML file is registered under its own name, wherever it lives.
foreach(qml ${app_screen_qml})
  get_filename_component(qml_name ${qml} NAME)
  set_source_files_properties(${qml} PROPERTIES QT_RESOURCE_ALIAS ${qml_name})
endforeach()

qt_add_qml_module(${app_target}
  URI Quillory
  VERSION 1.0
  NO_PLUGIN
  RESOURCE_PREFIX /
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qml/Quillory
  QML_FILES ${app_screen_qml}
  SOURCES ${app_screen_sources}
)

# Beside the installed host (cmake/QuilloryInstall.cmake).
include(QuilloryInstall)
install(TARGETS app LIBRARY DESTINATION ${QUILLORY_INSTALL_PRIVATE_DIR}/data)

# The compiled QML is only reached through the module's own loader: its symbols stay inside
# libapp.so instead of filling the dynamic symbol table that every start has to map.
if(NOT WIN32)
  get_target_property(app_all_sources app SOURCES)
  foreach(src ${app_all_sources})
    if(src MATCHES "/\\.rcc/qmlcache/")
      set_source_files_properties(${src} TARGET_DIRECTORY app PROPERTIES COMPILE_OPTIONS "-fvisibility=hidden")
    endif()
  endforeach()
endif()
