// Every option of the builder, declared once with its value check and help
// text: adding an option means a field in BuildOptions and a line here.
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "command_line/build_options.h"

// Binds the options to o and the remaining names (stub, sources, output) to names.
void AddBuildOptions(CLI::App& app, BuildOptions& o, std::vector<std::string>& names);
