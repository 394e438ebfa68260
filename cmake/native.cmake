# The native Linux build: the stub's sources over our own Win32-compatible
# layer, the tests, the builder and the benchmark. Fuzz targets need clang.
option(SFX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SFX_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(SFX_SANITIZE OR SFX_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/posix/*.cpp)
include(${CMAKE_SOURCE_DIR}/cmake/packed_store.cmake)
add_library(sfxcore STATIC ${STUB_SOURCES} ${PLATFORM_SOURCES} ${PACKED_STORE_SOURCE})
target_include_directories(sfxcore PUBLIC ${CMAKE_SOURCE_DIR}/src/platform/posix ${CMAKE_SOURCE_DIR}/src)
target_compile_options(sfxcore PRIVATE ${WARNINGS})

# The stub as a native program: runs an image with a scripted desktop.
if(EXISTS ${CMAKE_SOURCE_DIR}/src/platform/posix/native_main/main.cpp)
  add_executable(sfxstub-native ${CMAKE_SOURCE_DIR}/src/platform/posix/native_main/main.cpp)
  target_link_libraries(sfxstub-native PRIVATE sfxcore)
  target_compile_options(sfxstub-native PRIVATE ${WARNINGS})
endif()

# The builder, a host tool: libdeflate compresses, zlib streams files too
# large to compress whole; the stub's own name rules decide what it refuses;
# CLI11 reads its command line; libarchive unpacks what the stub cannot read;
# ICU gives the case of characters beyond ASCII. Its sources lie in one
# sub-folder per concern and include each other by that path
# ("archive/archive_writer.h").
find_package(ZLIB REQUIRED)
# libcrypto: the builder's AES encryption, and the tests' reference for the
# stub's own AES, SHA-1 and key derivation.
find_package(OpenSSL REQUIRED)
find_library(LIBDEFLATE_LIB deflate REQUIRED)
# liblzma: the LZMA entries of --method lzma, and the check of those copied;
# the tests' LZMA streams, which the stub's own decoder must read.
find_package(LibLZMA REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(LibArchive REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
# nlohmann's JSON (header only): --describe --json and the --json summary.
find_package(nlohmann_json 3 CONFIG REQUIRED)
file(GLOB_RECURSE SFXBUILD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sfxbuild/*.cpp)
if(SFXBUILD_SOURCES)
  add_executable(sfxbuild ${SFXBUILD_SOURCES} ${CMAKE_SOURCE_DIR}/src/engine/entry_name_rules.cpp)
  target_compile_options(sfxbuild PRIVATE ${WARNINGS})
  target_link_libraries(sfxbuild PRIVATE ${LIBDEFLATE_LIB} ZLIB::ZLIB CLI11::CLI11 LibArchive::LibArchive OpenSSL::Crypto
                        ICU::uc LibLZMA::LibLZMA nlohmann_json::nlohmann_json)
  target_include_directories(sfxbuild PRIVATE ${CMAKE_SOURCE_DIR}/tools/sfxbuild ${CMAKE_SOURCE_DIR}/src)
  # Installed beside the product stub, where it looks for it first:
  # PREFIX/bin/sfxbuild and PREFIX/share/morvek-sfx/sfxstub.exe. The stub comes
  # from the win32 build beside this one unless SFX_INSTALL_STUB names another.
  get_filename_component(SFX_BUILDS_FOLDER ${CMAKE_BINARY_DIR} DIRECTORY)
  set(SFX_INSTALL_STUB "${SFX_BUILDS_FOLDER}/win32/sfxstub.exe" CACHE FILEPATH "The stub cmake --install puts beside sfxbuild")
  install(TARGETS sfxbuild RUNTIME DESTINATION bin)
  install(FILES ${SFX_INSTALL_STUB} DESTINATION share/morvek-sfx)
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/launch/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/engine/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/resources/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
if(TEST_SOURCES)
  add_executable(sfxtests ${TEST_SOURCES})
  target_include_directories(sfxtests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(sfxtests PRIVATE sfxcore GTest::gtest_main ZLIB::ZLIB OpenSSL::Crypto LibLZMA::LibLZMA)
  target_compile_options(sfxtests PRIVATE ${WARNINGS})
  target_compile_definitions(sfxtests PRIVATE
    SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SFX_BUILD_DIR="${CMAKE_BINARY_DIR}"
    $<$<TARGET_EXISTS:sfxbuild>:SFXBUILD_PATH="$<TARGET_FILE:sfxbuild>">)
  if(TARGET sfxbuild)
    add_dependencies(sfxtests sfxbuild)
  endif()
  # The builder run as on a machine without a UTF-8 locale.
  add_library(no_utf8_locale SHARED ${CMAKE_SOURCE_DIR}/tests/tools/shims/no_utf8_locale.cpp)
  add_dependencies(sfxtests no_utf8_locale)
  target_compile_definitions(sfxtests PRIVATE NO_UTF8_LOCALE_SHIM="$<TARGET_FILE:no_utf8_locale>")
  gtest_discover_tests(sfxtests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS native)
endif()

# Benchmark (not a test): our decoder and CRC against zlib and libdeflate,
# whole extractions against the archivers.
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(BENCH_SOURCES AND LIBDEFLATE_LIB AND NOT SFX_SANITIZE)
  add_executable(sfxbench ${BENCH_SOURCES})
  target_link_libraries(sfxbench PRIVATE sfxcore ZLIB::ZLIB ${LIBDEFLATE_LIB} OpenSSL::Crypto)
  target_include_directories(sfxbench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(sfxbench PRIVATE ${WARNINGS})
  # Not __FILE__: a compiler cache with a base folder makes that relative.
  target_compile_definitions(sfxbench PRIVATE SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The whole-extraction comparison runs these two from beside the benchmark.
  add_dependencies(sfxbench sfxstub-native)
  if(TARGET sfxbuild)
    add_dependencies(sfxbench sfxbuild)
  endif()
endif()

# libFuzzer targets, one per file in fuzz/. The stub's code carries the
# coverage instrumentation the fuzzer steers by; the tests' fixture writers
# and image builder (no GoogleTest in them) make the targets' images.
if(SFX_FUZZ)
  target_compile_options(sfxcore PRIVATE -fsanitize=fuzzer-no-link)
  file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  file(GLOB FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  foreach(src ${FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src} ${FUZZ_SUPPORT_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE sfxcore ZLIB::ZLIB OpenSSL::Crypto LibLZMA::LibLZMA)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/fuzz)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${WARNINGS}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

# End-to-end tests under Wine (label e2e): the runner uses the builder of this
# build and the stubs and test programs of build/win64 and build/win32, so it
# is registered once, in the plain native build.
if(NOT SFX_SANITIZE AND NOT SFX_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py)
  get_filename_component(SFX_BUILD_ROOT ${CMAKE_BINARY_DIR} DIRECTORY)
  add_test(NAME e2e COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py --build-root ${SFX_BUILD_ROOT})
  set_tests_properties(e2e PROPERTIES LABELS e2e TIMEOUT 1800)
  add_test(NAME e2e_i686 COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/smoke_i686.sh --build-root ${SFX_BUILD_ROOT})
  set_tests_properties(e2e_i686 PROPERTIES LABELS "e2e;i686" TIMEOUT 3000)
endif()
