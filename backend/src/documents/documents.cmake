# Document engines: reading and writing Word, PDF, PowerPoint, Excel and CSV files.
# QuaZip (libquazip1-qt6-dev) packs and unpacks the OOXML containers; the XML inside is
# read and written with QXmlStreamReader/Writer. PDFs are written with QPdfWriter and
# QTextDocument, and read by poppler's Qt 6 binding (libpoppler-qt6-dev) in the separate
# helper quillory-pdf-text, which the service runs under a time and memory limit.
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)
find_package(QuaZip-Qt6 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)

target_sources(quillory_backend_core PRIVATE
  src/documents/file_errors.h
  src/documents/safe_xml.h
  src/documents/off_thread.h
  src/documents/work_pool.h src/documents/work_pool.cpp
  src/documents/zip_archive.h src/documents/zip_archive.cpp
  src/documents/text_decoding.h src/documents/text_decoding.cpp
  src/documents/text_pieces.h src/documents/text_pieces.cpp
  src/documents/pdf_text.h src/documents/pdf_text.cpp
  src/documents/document_reader.h src/documents/document_reader.cpp
  src/documents/workbook.h
  src/documents/sheet_reader.h src/documents/sheet_reader.cpp
  src/documents/sheet_values.h src/documents/sheet_values.cpp
  src/documents/sheet_analysis.h src/documents/sheet_analysis.cpp
  src/documents/document_model.h src/documents/document_model.cpp
  src/documents/table_widths.h src/documents/table_widths.cpp
  src/documents/docx_writer.h src/documents/docx_writer.cpp
  src/documents/pdf_writer.h src/documents/pdf_writer.cpp
  src/documents/csv_writer.h src/documents/csv_writer.cpp
  src/documents/document_export.h src/documents/document_export.cpp
  src/documents/stored_output.h
  src/documents/pptx_writer.h src/documents/pptx_writer.cpp
  src/documents/xlsx_writer.h src/documents/xlsx_writer.cpp
  src/documents/xlsx_copy.h src/documents/xlsx_copy.cpp
  src/documents/sheet_report.h src/documents/sheet_report.cpp
)
target_include_directories(quillory_backend_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/documents)
target_link_libraries(quillory_backend_core PUBLIC Qt6::Gui QuaZip::QuaZip)

add_executable(quillory-pdf-text src/documents/pdf_text_main.cpp)
target_link_libraries(quillory-pdf-text PRIVATE Qt6::Core PkgConfig::POPPLER_QT6)
add_dependencies(quillory-backend quillory-pdf-text)
