/*
 * Sets up and carries out one sandboxed run of a built image. The constructor builds the image and
 * makes the scratch root. Prepare resets the native layer, lays out drives C: and E: with
 * bystander files, maps D: to the image's folder, loads the image, sets the command line and takes
 * both "before" listings. Execute runs ProgramEntry and takes the "after" listings, so Prepare
 * must come before Execute, and ChangesOutside means something only after both have run.
 */
#include "support/sandbox_run.h"

#include <sys/stat.h>

#include <filesystem>

#include "launch/launch_state.h"

namespace fs = std::filesystem;

SandboxRun::SandboxRun(const std::string& zip, const std::vector<std::string>& options) {
    image = BuildImage(zip, options);
    // built reflects only sfxbuild's exit code; the scratch root is made even when the build
    // failed.
    built = image.exitCode == 0;
    root = MakeScratchFolder();
}

void SandboxRun::WriteC(const std::string& relative, const std::string& bytes) const {
    std::string path = root + "/c/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
}

std::string SandboxRun::ReadC(const std::string& relative) const {
    return ReadFileBytes(root + "/c/" + relative);
}

bool SandboxRun::ExistsC(const std::string& relative) const {
    return fs::exists(root + "/c/" + relative);
}

void SandboxRun::Prepare(const std::string& tail) {
    // The reset comes first, so drives, boxes and state from any earlier Prepare do not carry over
    // into this run.
    NativeReset();
    fs::create_directories(root + "/c/Work");
    fs::create_directories(root + "/e");
    // Bystanders: beside the destination, at the drive's root, a folder named
    // like the destination with more after it, a read-only file, another drive.
    WriteC("keep.txt", "kept");
    WriteC("Work/keep.txt", "kept");
    // Work/Out2 shares the destination's name plus more characters. Any code that matches the
    // destination as a bare string prefix would touch it.
    WriteC("Work/Out2/keep.txt", "kept");
    WriteFileBytes(root + "/e/other.txt", "on drive E:");
    NativeMapDrive('C', (root + "/c").c_str());
    NativeMapDrive('D', image.folder.c_str());
    NativeMapDrive('E', (root + "/e").c_str());
    NativeSetCurrentDirectory("C:\\");
    NativeLoadImage(image.imagePath.c_str(), "D:\\SETUP.EXE");
    NativeSetCommandLine(("\"D:\\SETUP.EXE\" " + tail).c_str());
    // The listings are taken after every bystander exists and before any faults or answers that a
    // test adds. Only c/Work/Out is left out of the first listing; the image folder is listed
    // whole.
    before = ListSandbox(root, {destRelative});
    imageBefore = ListSandbox(image.folder);
}

int SandboxRun::Execute() {
    int code = NativeRunProgram(ProgramEntry);
    after = ListSandbox(root, {destRelative});
    imageAfter = ListSandbox(image.folder);
    return code;
}

std::string SandboxRun::ChangesOutside() const {
    return DescribeSandboxChanges(before, after) + DescribeSandboxChanges(imageBefore, imageAfter);
}

std::string SandboxRun::LastBoxText() const {
    // Returns the text of the most recent box only, or an empty string when the run showed no box.
    return NativeBoxes().empty() ? std::string() : NativeBoxes().back().text;
}
