# The packed resource store: tools/packstore.py deflates the message catalogue
# and the dialog templates into a generated source of the stub.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PACKED_STORE_SOURCE ${CMAKE_BINARY_DIR}/generated/packed_store_data.cpp)
add_custom_command(
  OUTPUT ${PACKED_STORE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/packstore.py
          ${CMAKE_SOURCE_DIR}/src/resources/catalogue.txt
          ${CMAKE_SOURCE_DIR}/src/resources/dialog_templates.py
          ${PACKED_STORE_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/packstore.py
          ${CMAKE_SOURCE_DIR}/src/resources/catalogue.txt
          ${CMAKE_SOURCE_DIR}/src/resources/dialog_templates.py
  COMMENT "Packing the resource store"
  VERBATIM)
