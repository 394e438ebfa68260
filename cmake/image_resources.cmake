# The stub's Win32 resources (manifest and version block), compiled by
# windres from src/resources/image_resources.rc; the manifest is joined into
# one line first (tools/minify_manifest.py), since its bytes are the stub's.
enable_language(RC)
set(IMAGE_RESOURCES_SOURCE ${CMAKE_SOURCE_DIR}/src/resources/image_resources.rc)
set(IMAGE_MANIFEST ${CMAKE_BINARY_DIR}/generated/sfxstub.manifest)
add_custom_command(
  OUTPUT ${IMAGE_MANIFEST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/minify_manifest.py
          ${CMAKE_SOURCE_DIR}/src/resources/sfxstub.manifest ${IMAGE_MANIFEST}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/minify_manifest.py ${CMAKE_SOURCE_DIR}/src/resources/sfxstub.manifest
  COMMENT "Joining the application manifest"
  VERBATIM)
set_source_files_properties(${IMAGE_RESOURCES_SOURCE} PROPERTIES
  OBJECT_DEPENDS ${IMAGE_MANIFEST}
  COMPILE_OPTIONS "--include-dir=${CMAKE_BINARY_DIR}/generated")
