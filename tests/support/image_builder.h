// Self-extracting images for tests: runs the sfxbuild tool on a stub and a
// ZIP archive given as bytes, in a fresh scratch folder.
#pragma once
#include <string>
#include <vector>

struct BuiltImage {
    int exitCode = -1;
    std::string messages;    // what sfxbuild reported on stderr
    std::string folder;      // the scratch folder of this build
    std::string imagePath;   // the image (disk 1's image for a spanned set)
    std::string image;       // its bytes; empty when the build failed
};

// The sfxbuild program, or "" when this build has none.
std::string SfxbuildPath();

// The stub to build on: $SFX_STUB, else the cross-built build/win32 or
// build/win64 sfxstub.exe when it carries the configuration block, else a
// synthetic PE32 written once per process.
std::string StubImagePath();

// A minimal PE32 (or PE32+) image with a .text and a .data section, the
// configuration block with its marker lying 16 bytes into .data.
std::string SyntheticStub(bool pe32Plus = false);

// Builds an image from zip with the given sfxbuild options (see sfxbuild
// --help; "--unchecked" appends a deliberately damaged archive as it is,
// "--span N" makes a spanned set). The archive goes in with its records as
// written (--as-written), so that tests of the stub meet the forms they
// built, unless repack asks for what the builder makes of it. The image is
// written to <folder>/SETUP.EXE (a spanned set: <folder>/disk1/SETUP.EXE,
// <folder>/disk2/SETUP.ZIP, ...). stubPath "" means StubImagePath().
BuiltImage BuildImage(const std::string& zip, const std::vector<std::string>& options = {},
                      const std::string& stubPath = "", bool repack = false);

// Plain helpers for test files.
std::string MakeScratchFolder();
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
