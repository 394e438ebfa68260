// A whole run of an image in a sandbox: the image made by the builder from an
// archive, drive C: a fresh scratch folder with bystander files, D: the
// image's folder, the program run through ProgramEntry with a command tail,
// and everything outside the destination listed before and after the run.
#pragma once
#include <string>
#include <vector>

#include "native_control.h"
#include "support/image_builder.h"
#include "support/sandbox_listing.h"

struct SandboxRun {
    // Builds the image (options as for sfxbuild; "--unchecked" for damaged
    // archives). `built` tells whether that worked.
    explicit SandboxRun(const std::string& zip,
                        const std::vector<std::string>& options = {"--unchecked"});

    // A fresh native world with the drives mapped and the image loaded, the
    // command tail set and the listing taken; faults and answers go after it.
    void Prepare(const std::string& tail = "-AUTO C:\\Work\\Out");
    // Runs the prepared program; returns its exit code. Lists again after.
    int Execute();
    int Run(const std::string& tail = "-AUTO C:\\Work\\Out") {
        Prepare(tail);
        return Execute();
    }

    // Writes a file below C: (relative host path, '/' separated).
    void WriteC(const std::string& relative, const std::string& bytes) const;
    std::string ReadC(const std::string& relative) const;
    bool ExistsC(const std::string& relative) const;

    // Changes outside the destination, the image's folder included ("" if none).
    std::string ChangesOutside() const;
    std::string LastBoxText() const;

    BuiltImage image;
    bool built = false;
    std::string root;                      // host folder holding c/ and e/
    std::string destRelative = "c/Work/Out";  // the destination below root
    SandboxListing before, after;
    SandboxListing imageBefore, imageAfter;
};
