// Archivers and other host programs that some tests run (zip, unzip, 7z,
// bsdtar). Where one is missing such a test leaves it out, except under the
// project's test command, which installs every tool and sets
// SFX_REQUIRE_TOOLS=1: there a missing tool fails the test, so that a machine
// without it cannot pass with the test quietly left out.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool ToolInstalled(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool ToolsRequired() {
    const char* required = std::getenv("SFX_REQUIRE_TOOLS");
    return required && std::string(required) == "1";
}

// Whether the test may use `tool`; a failure of the test too when the tool is
// missing and every tool is required.
inline bool ToolAvailable(const std::string& tool) {
    if (ToolInstalled(tool)) return true;
    if (ToolsRequired()) ADD_FAILURE() << tool << " is not installed (scripts/setup.sh installs it)";
    return false;
}

// Leaves the rest of the test out where `tool` is missing; where every tool
// is required, a fatal failure instead (also from SetUp, whose test body then
// does not run).
#define REQUIRE_TOOL(tool)                                                                    \
    do {                                                                                      \
        if (ToolInstalled(tool)) break;                                                       \
        if (ToolsRequired()) FAIL() << (tool) << " is not installed (scripts/setup.sh installs it)"; \
        GTEST_SKIP() << (tool) << " is not installed";                                        \
    } while (0)
