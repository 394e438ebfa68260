# The Windows builds: the product stub (i686) or its x86_64 twin, plus on
# x86_64 the programs the end-to-end tests run under Wine.
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)

include(${CMAKE_SOURCE_DIR}/cmake/packed_store.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/image_resources.cmake)
# The stub imports only what it names below: no default Windows libraries.
set(STUB_DEFAULT_LIBS "${CMAKE_CXX_STANDARD_LIBRARIES}")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
# No C runtime: the stub's entry is ProgramEntry and it calls only Win32.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(ENTRY_SYMBOL _ProgramEntry)
else()
  set(ENTRY_SYMBOL ProgramEntry)
endif()
# The stub, built over the platform header found in `platformFolder`.
function(add_stub target platformFolder)
  add_executable(${target} WIN32 ${STUB_SOURCES} ${PLATFORM_SOURCES} ${PACKED_STORE_SOURCE}
    ${IMAGE_RESOURCES_SOURCE} ${ARGN})
  target_include_directories(${target} PRIVATE ${platformFolder} ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${WARNINGS} -Os -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections
    -fno-stack-protector -fno-builtin-memcpy -fno-builtin-memset -mno-stack-arg-probe)
  target_link_options(${target} PRIVATE -nostdlib -nostartfiles -static -s -mwindows
    -Wl,--gc-sections -Wl,-e,${ENTRY_SYMBOL} -Wl,--enable-stdcall-fixup)
  target_link_libraries(${target} PRIVATE kernel32 user32 gdi32 advapi32 gcc)
endfunction()
# This compiler keeps zero-filled variables in the image when each has a data
# section of its own; the process state and the tables built at run time
# (CRC-32 braid, AES) in the common zero-filled section cost no bytes of the
# file (the braid alone is 4 KiB).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/engine/unzip_state.cpp ${CMAKE_SOURCE_DIR}/src/engine/ciphers/aes_cipher.cpp
  ${CMAKE_SOURCE_DIR}/src/engine/crc32.cpp
  PROPERTIES COMPILE_OPTIONS -fno-data-sections)
add_stub(sfxstub ${CMAKE_SOURCE_DIR}/src/platform/win32)
# The benchmark's timed twin: the same stub with its file calls, message pump
# and display updates timed, for the split of a run under Wine.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  add_stub(sfxstub-timed ${CMAKE_SOURCE_DIR}/bench/timed_win32 ${CMAKE_SOURCE_DIR}/bench/timed_win32/timed_calls.cpp)
endif()
add_custom_command(TARGET sfxstub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E echo "sfxstub.exe (${CMAKE_SYSTEM_PROCESSOR}) size:"
  COMMAND stat -c "%s bytes" $<TARGET_FILE:sfxstub>
  VERBATIM)

# The variable is read per folder when the build files are written, so the
# test programs' folder gets the defaults back and this one ends without them.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64" AND EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  set(CMAKE_CXX_STANDARD_LIBRARIES "${STUB_DEFAULT_LIBS}")
  add_subdirectory(tests/e2e)
  # The benchmark's floor under Wine: a console program that only makes the
  # folders and files an extraction must make (bench/wine_split.py).
  add_executable(floor_files ${CMAKE_SOURCE_DIR}/bench/floor/floor_files.cpp)
  target_compile_options(floor_files PRIVATE ${WARNINGS} -O2)
  target_link_options(floor_files PRIVATE -static -s)
  set(CMAKE_CXX_STANDARD_LIBRARIES "")
endif()

# The builder is a host tool of the native build only: it needs libdeflate and
# zlib, which Debian does not package for MinGW.
