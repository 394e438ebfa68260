// Where the builder finds the product stub when none is named: installed
// beside it (PREFIX/bin/sfxbuild, PREFIX/share/morvek-sfx/sfxstub.exe) or,
// run from a build tree, in the win32 build next to its own.
#pragma once
#include <string>

extern const char STUB_INSTALL_SUBFOLDER[];  // below the prefix

// The first of the places that holds a stub; the installed place if none does.
std::string DefaultStubPath();
