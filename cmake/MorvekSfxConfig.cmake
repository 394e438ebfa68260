# find_package(MorvekSfx): the installed builder as the imported program
# MorvekSfx::sfxbuild, and morvek_sfx_add_image() to make a self-extracting
# image as a build target:
#
#   morvek_sfx_add_image(NAME target SOURCES folder/ file ... [OUTPUT file.exe]
#       [RUN "FILE [ARGUMENTS]"] [TEMP] [AUTO] [OVERWRITE] [TITLE text] [FOLDER dir]
#       [STARTUP_MESSAGE text] [INFO text] [ICON file.ico] [PRODUCT_NAME text]
#       [PRODUCT_VERSION text] [FILE_VERSION n.n.n.n] [DESCRIPTION text]
#       [COMPANY text] [COPYRIGHT text] [PASSWORD_FILE file] [PREFIX dir/]
#       [LEVEL n] [MTIME time] [STUB file.exe] [OPTIONS sfxbuild-options...]
#       [DEPENDS files-or-targets...] [EXCLUDE_FROM_ALL])
#
# Each keyword is the sfxbuild option of the same name (sfxbuild(1)); OPTIONS
# passes any others as they are. Relative SOURCES, ICON, PASSWORD_FILE and STUB
# are taken from the current source folder, a relative OUTPUT from the current
# build folder (default: NAME.exe there). The image is rebuilt when a file of
# the sources changes (folders are listed again at every build), and the target's
# property MORVEK_SFX_IMAGE holds its path.
# Found from this file's place: PREFIX/lib/cmake/MorvekSfx.

if(CMAKE_VERSION VERSION_LESS 3.17)
  set(MorvekSfx_FOUND FALSE)
  set(MorvekSfx_NOT_FOUND_MESSAGE "morvek_sfx_add_image() needs CMake 3.17 or later")
  return()
endif()
get_filename_component(_morvek_sfx_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(MorvekSfx_EXECUTABLE "${_morvek_sfx_prefix}/bin/sfxbuild")
set(MorvekSfx_STUB "${_morvek_sfx_prefix}/share/morvek-sfx/sfxstub.exe")
unset(_morvek_sfx_prefix)
foreach(_morvek_sfx_file IN ITEMS "${MorvekSfx_EXECUTABLE}" "${MorvekSfx_STUB}")
  if(NOT EXISTS "${_morvek_sfx_file}")
    set(MorvekSfx_FOUND FALSE)
    set(MorvekSfx_NOT_FOUND_MESSAGE "${_morvek_sfx_file} is missing: the package is not installed whole")
    return()
  endif()
endforeach()
unset(_morvek_sfx_file)
if(NOT TARGET MorvekSfx::sfxbuild)
  add_executable(MorvekSfx::sfxbuild IMPORTED)
  set_target_properties(MorvekSfx::sfxbuild PROPERTIES IMPORTED_LOCATION "${MorvekSfx_EXECUTABLE}")
endif()

function(morvek_sfx_add_image)
  set(switch_keywords TEMP AUTO OVERWRITE)
  set(switch_options --temp --auto --overwrite)
  set(value_keywords RUN TITLE FOLDER STARTUP_MESSAGE INFO ICON PRODUCT_NAME PRODUCT_VERSION FILE_VERSION
      DESCRIPTION COMPANY COPYRIGHT PASSWORD_FILE PREFIX LEVEL MTIME STUB)
  set(value_options --run --title --folder --startup-message --info --icon --product-name --product-version
      --file-version --description --company --copyright --password-file --prefix --level --mtime --stub)
  cmake_parse_arguments(PARSE_ARGV 0 SFX "EXCLUDE_FROM_ALL;${switch_keywords}" "NAME;OUTPUT;${value_keywords}"
    "SOURCES;OPTIONS;DEPENDS")
  if(SFX_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "morvek_sfx_add_image: unknown arguments ${SFX_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT SFX_NAME OR NOT SFX_SOURCES)
    message(FATAL_ERROR "morvek_sfx_add_image: give NAME and SOURCES")
  endif()
  foreach(path_keyword ICON PASSWORD_FILE STUB)
    if(DEFINED SFX_${path_keyword})
      get_filename_component(SFX_${path_keyword} "${SFX_${path_keyword}}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND SFX_DEPENDS "${SFX_${path_keyword}}")
    endif()
  endforeach()
  if(NOT SFX_OUTPUT)
    set(SFX_OUTPUT "${SFX_NAME}.exe")
  endif()
  get_filename_component(output "${SFX_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

  set(arguments)
  foreach(keyword option IN ZIP_LISTS switch_keywords switch_options)
    if(SFX_${keyword})
      list(APPEND arguments ${option})
    endif()
  endforeach()
  foreach(keyword option IN ZIP_LISTS value_keywords value_options)
    if(DEFINED SFX_${keyword})
      list(APPEND arguments ${option} "${SFX_${keyword}}")
    endif()
  endforeach()
  list(APPEND arguments ${SFX_OPTIONS})

  # A source's trailing slash stays: the builder puts a folder's contents at
  # the top either way, and the slash shows that a folder was meant.
  set(sources)
  # From this file's place, so that the function works in any folder of the
  # project, whatever folder found the package.
  get_filename_component(prefix "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../.." ABSOLUTE)
  set(builder "${prefix}/bin/sfxbuild")
  set(inputs "${builder}" "${prefix}/share/morvek-sfx/sfxstub.exe")
  foreach(source IN LISTS SFX_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(source MATCHES "/$")
      string(APPEND path "/")
    endif()
    list(APPEND sources "${path}")
    if(IS_DIRECTORY "${path}")
      file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${path}/*")
      list(APPEND inputs ${files})
    else()
      list(APPEND inputs "${path}")
    endif()
  endforeach()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${builder}" ${arguments} ${sources} "${output}"
    DEPENDS ${inputs} ${SFX_DEPENDS}
    COMMENT "Making the self-extractor ${SFX_OUTPUT}"
    VERBATIM)
  if(SFX_EXCLUDE_FROM_ALL)
    add_custom_target(${SFX_NAME} DEPENDS "${output}")
  else()
    add_custom_target(${SFX_NAME} ALL DEPENDS "${output}")
  endif()
  set_target_properties(${SFX_NAME} PROPERTIES MORVEK_SFX_IMAGE "${output}")
endfunction()
