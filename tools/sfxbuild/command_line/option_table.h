// Every option of the builder, declared once with its value check and help
// text: adding an option means a field in BuildOptions and a line here.
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "command_line/build_options.h"

// The groups of --help, by task; the options of GROUP_TESTS are listed only
// by --help-all (and the manual page keeps them apart).
extern const char GROUP_SOURCES[];
extern const char GROUP_INSTALLER[];
extern const char GROUP_ENCRYPTION[];
extern const char GROUP_BRANDING[];
extern const char GROUP_OUTPUT[];
extern const char GROUP_TESTS[];

// Binds the options to o and the remaining names (stub, sources, output) to names.
void AddBuildOptions(CLI::App& app, BuildOptions& o, std::vector<std::string>& names);
