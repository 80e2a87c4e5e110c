# The module itself: libapp.so in data/ beside the host executable.
get_property(app_features GLOBAL PROPERTY QUILLORY_APP_FEATURES)

add_library(app SHARED
  module_entry.cpp
  app.h app.cpp
  providers.h providers.cpp
  theme_palette.h theme_palette.cpp
)
target_include_directories(app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(app PUBLIC
  app_core ${app_features}
  Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 QCoro6::Core QCoro6::Qml)
set_target_properties(app PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${QUILLORY_DATA_DIR}
  OUTPUT_NAME app)

qt_add_qml_module(app
  URI Quillory
  VERSION 1.0
  NO_PLUGIN
  RESOURCE_PREFIX /
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qml/Quillory
  QML_FILES
    qml/Main.qml
    qml/FloatingAssistant.qml
)

install(TARGETS app LIBRARY DESTINATION bin/data)
