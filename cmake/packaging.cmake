# What the installed builder comes with, and cpack's Debian package of it:
#   bin/sfxbuild                                 the builder
#   share/morvek-sfx/sfxstub.exe                 the product stub, where the builder looks first
#   share/man/man1/sfxbuild.1.gz                 its manual page, written from the option table
#   share/doc/morvek-sfx/README.md
#   lib/cmake/MorvekSfx/MorvekSfxConfig*.cmake   find_package(MorvekSfx) and morvek_sfx_add_image()
# Included by native.cmake once the builder's target exists.

target_compile_definitions(sfxbuild PRIVATE SFX_VERSION="${PROJECT_VERSION}")

# The manual page: a small program over the builder's option table writes it,
# so that the table stays the one place an option is described.
add_executable(sfxbuild-manual ${CMAKE_SOURCE_DIR}/tools/manual_page/write_manual_page.cpp
  ${CMAKE_SOURCE_DIR}/tools/sfxbuild/command_line/option_table.cpp
  ${CMAKE_SOURCE_DIR}/tools/sfxbuild/command_line/option_values.cpp)
target_include_directories(sfxbuild-manual PRIVATE ${CMAKE_SOURCE_DIR}/tools/sfxbuild ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sfxbuild-manual PRIVATE CLI11::CLI11)
target_compile_options(sfxbuild-manual PRIVATE ${WARNINGS})
target_compile_definitions(sfxbuild-manual PRIVATE SFX_VERSION="${PROJECT_VERSION}")
find_program(GZIP_PROGRAM gzip REQUIRED)
set(SFX_MANUAL_PAGE ${CMAKE_BINARY_DIR}/man/sfxbuild.1)
add_custom_command(
  OUTPUT ${SFX_MANUAL_PAGE} ${SFX_MANUAL_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND sfxbuild-manual ${SFX_MANUAL_PAGE}
  # -n: no name and no time in the gzip header, so the package is the same
  # whenever it is built.
  COMMAND ${GZIP_PROGRAM} -9nkf ${SFX_MANUAL_PAGE}
  DEPENDS sfxbuild-manual
  COMMENT "Writing the manual page sfxbuild(1)"
  VERBATIM)
add_custom_target(manual-page ALL DEPENDS ${SFX_MANUAL_PAGE}.gz)
install(FILES ${SFX_MANUAL_PAGE}.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/morvek-sfx)

# The CMake package. The version file says nothing about the caller's
# architecture: the builder is a host tool and the image's is always i686.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MorvekSfxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/MorvekSfxConfig.cmake ${CMAKE_BINARY_DIR}/MorvekSfxConfigVersion.cmake
  DESTINATION lib/cmake/MorvekSfx)

# The package build: the product stub comes from a sub-build of this same
# tree with the i686 toolchain, so one configure makes all the package needs.
if(SFX_PACKAGE_ONLY)
  include(ExternalProject)
  ExternalProject_Add(stub-i686
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/stub-i686
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target sfxstub
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${SFX_INSTALL_STUB}
    INSTALL_COMMAND "")
  # The stub run natively is for the tests.
  foreach(target sfxcore sfxstub-native)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endif()

# cpack in the build tree: morvek-sfx_VERSION_ARCH.deb. Its dependencies are
# the packages of the libraries the builder links, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvek-sfx)
set(CPACK_PACKAGE_VENDOR "Morvek")
set(CPACK_PACKAGE_CONTACT "Morvek Self-Extractor developers <sfx@morvek.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builder of self-extracting ZIP images for Windows")
set(CPACK_PACKAGE_DESCRIPTION "sfxbuild packs folders, files or a finished archive into a ZIP archive\n\
and appends it to a small 32-bit Windows stub, which unzips it on the user's\n\
machine: with a dialog, without questions, or into a temporary folder where an\n\
installer runs. With the stub, a manual page and a CMake package.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package built, unpacked and used as a user would (tests/packaging/).
if(NOT SFX_PACKAGE_ONLY AND NOT SFX_SANITIZE AND NOT SFX_FUZZ AND TARGET sfxstub-native)
  add_test(NAME package COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/packaging/package_test.py
    --source-dir ${CMAKE_SOURCE_DIR} --build-dir ${CMAKE_BINARY_DIR}
    --runner $<TARGET_FILE:sfxstub-native> --stub ${SFX_INSTALL_STUB})
  set_tests_properties(package PROPERTIES LABELS "native;package" SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
