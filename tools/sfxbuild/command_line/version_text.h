// What `sfxbuild --version` prints: the builder, its libraries, and the stub
// it would build on.
#pragma once
#include <string>

std::string VersionText(const std::string& stubPath);
