// Where the image's libraries come from: the search is kept to the system
// folder before anything may load a library, and what cannot be kept there
// is loaded by its full path first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "native_control.h"
#include "support/sandbox_run.h"
#include "support/zip_writer.h"

namespace {

// The journal's notes of the calls that decide where libraries come from.
std::vector<std::string> SearchCalls() {
    std::vector<std::string> calls;
    for (const auto& call : NativeRecordedCalls()) {
        if (call.rfind("read", 0) != 0 && call.rfind("seek", 0) != 0 && call.rfind("write", 0) != 0 &&
            call != "peek" && call != "update") {
            calls.push_back(call);
        }
    }
    return calls;
}

}  // namespace

// The first calls at entry, on each kind of system: with the restriction,
// before the current folder becomes the image's; without it, the shell
// library's imports by full path first.
TEST(LibrarySearch, RestrictedBeforeAnythingLoads) {
    const char* system = "C:\\windows\\system32\\";
    const struct {
        const char* what;
        bool setDefault, setDirectory;
        std::vector<std::string> first;
    } cases[] = {
        {"Windows 8 on, or the loader update",
         true,
         true,
         {"SetDefaultDllDirectories 2048", "SetDllDirectoryW \"\"", "SetCurrentDirectory D:",
          std::string("LoadLibrary ") + system + "Shell32.dll"}},
        {"XP SP1 to 7 without the update",
         false,
         true,
         {"SetDllDirectoryW \"\"", std::string("LoadLibrary ") + system + "comctl32.dll",
          std::string("LoadLibrary ") + system + "shlwapi.dll", "SetCurrentDirectory D:",
          std::string("LoadLibrary ") + system + "Shell32.dll"}},
        {"older systems",
         false,
         false,
         {std::string("LoadLibrary ") + system + "comctl32.dll", std::string("LoadLibrary ") + system + "shlwapi.dll",
          "SetCurrentDirectory D:", std::string("LoadLibrary ") + system + "Shell32.dll"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(zipw::Build({{"readme.txt", "read me"}}).bytes);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Prepare("-AUTO C:\\Work\\Out");
        NativeSetKernelExport("SetDefaultDllDirectories", c.setDefault);
        NativeSetKernelExport("SetDllDirectoryW", c.setDirectory);
        NativeRecordCalls(true);
        EXPECT_EQ(run.Execute(), EXIT_UNZIPPED);
        std::vector<std::string> calls = SearchCalls();
        ASSERT_GE(calls.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + c.first.size()), c.first);
        // Nothing is ever looked up by its bare name.
        for (const auto& call : calls) {
            if (call.rfind("LoadLibrary ", 0) == 0) {
                EXPECT_EQ(call.rfind(std::string("LoadLibrary ") + system, 0), 0u) << call;
            }
        }
        NativeDllSearch search = NativeLibrarySearch();
        EXPECT_EQ(search.defaultDirectories, c.setDefault ? 0x800u : 0u);
        EXPECT_EQ(search.directorySet, c.setDirectory);
        EXPECT_EQ(search.directory, "");
    }
}
