// sfxstub-native: runs a self-extractor image natively over the sandbox.
//   sfxstub-native [--drive C=/host/dir ...] [--answer IDYES ...] [--cwd C:\dir]
//                  [--env NAME=VALUE ...] [--module C:\path\image.exe]
//                  [--type ID=TEXT ...] [--click ID ...] [--read-ahead]
//                  [--share SERVER\SHARE=/host/dir ...] [--code-page N]
//                  [--version WORD] IMAGE_HOST_PATH [-- ARGS...]
// Every message box is printed as "BOX caption|text|flags" (flags in hex) and
// answered with the next --answer, or its default button. --type and --click
// are the user's actions in the dialogs, in order. --read-ahead serves reads
// of read-only files from 64 KiB pieces. --code-page sets the system's ANSI
// page (932, 65001 ...) and --version what GetVersion says (0xC0000A04 is
// Windows 98). The exit code is the stub's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "launch/launch_state.h"
#include "native_control.h"

namespace {

int AnswerCode(const char* name) {
    static const struct {
        const char* name;
        int code;
    } answers[] = {{"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
                   {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};
    for (const auto& a : answers)
        if (strcmp(a.name, name) == 0) return a.code;
    return atoi(name);
}

// Box texts may hold line ends; one box stays one output line.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

int Usage() {
    fprintf(stderr,
            "usage: sfxstub-native [--drive X=/host/dir ...] [--answer IDYES ...] [--cwd X:\\dir]\n"
            "                      [--env NAME=VALUE ...] [--module X:\\path\\image.exe]\n"
            "                      [--type ID=TEXT ...] [--click ID ...] [--read-ahead]\n"
            "                      [--share SERVER\\SHARE=/host/dir ...] [--code-page N] [--version WORD]\n"
            "                      IMAGE [-- ARGS...]\n");
    return 2;
}

// The image's Windows path: on a mapped drive when its folder is one,
// else on Z:, the whole host file system, as Wine shows it.
std::string WindowsPathOf(const std::string& hostPath, const std::vector<std::pair<char, std::string>>& drives) {
    for (const auto& d : drives) {
        const std::string& root = d.second;
        if (hostPath.compare(0, root.size(), root) == 0 && hostPath.size() > root.size() && hostPath[root.size()] == '/') {
            std::string rest = hostPath.substr(root.size());
            for (char& c : rest)
                if (c == '/') c = '\\';
            return std::string(1, d.first) + ":" + rest;
        }
    }
    std::string path = "Z:" + hostPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    NativeReset();
    std::vector<std::pair<char, std::string>> drives;
    std::string image, module, cwd, args;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--read-ahead") {
            NativeSetReadAhead(true);
            continue;
        }
        if (i + 1 >= argc && a.compare(0, 2, "--") == 0) return Usage();
        if (a == "--drive") {
            std::string argument = argv[++i];
            if (argument.size() < 3 || argument[1] != '=') return Usage();
            char real[4096];
            std::string host = realpath(argument.substr(2).c_str(), real) ? real : argument.substr(2);
            if (!NativeMapDrive(argument[0], host.c_str())) return Usage();
            drives.push_back({(char)(argument[0] & ~0x20), host});
        } else if (a == "--answer") {
            NativeQueueAnswer(AnswerCode(argv[++i]));
        } else if (a == "--click") {
            NativeQueueDialogEvent(NativeCommand(AnswerCode(argv[++i])));
        } else if (a == "--type") {
            std::string argument = argv[++i];
            size_t eq = argument.find('=');
            if (eq == std::string::npos) return Usage();
            NativeQueueDialogEvent(NativeTypeText(atoi(argument.substr(0, eq).c_str()), argument.substr(eq + 1).c_str()));
        } else if (a == "--share") {
            std::string argument = argv[++i];
            size_t slash = argument.find('\\');
            size_t eq = argument.find('=');
            if (slash == std::string::npos || eq == std::string::npos || eq < slash) return Usage();
            if (!NativeMapShare(argument.substr(0, slash).c_str(), argument.substr(slash + 1, eq - slash - 1).c_str(),
                                argument.substr(eq + 1).c_str()))
                return Usage();
        } else if (a == "--code-page") {
            NativeSetCodePage((UINT)strtoul(argv[++i], nullptr, 10));
        } else if (a == "--version") {
            NativeSetVersion((DWORD)strtoul(argv[++i], nullptr, 0));
        } else if (a == "--cwd") {
            cwd = argv[++i];
        } else if (a == "--module") {
            module = argv[++i];
        } else if (a == "--env") {
            std::string argument = argv[++i];
            size_t eq = argument.find('=');
            if (eq == std::string::npos) return Usage();
            NativeSetEnvironment(argument.substr(0, eq).c_str(), argument.substr(eq + 1).c_str());
        } else if (image.empty() && a.compare(0, 2, "--") != 0) {
            image = a;
        } else {
            return Usage();
        }
    }
    if (image.empty()) return Usage();
    for (; i < argc; ++i) args += std::string(" ") + argv[i];

    char real[4096];
    std::string hostImage = realpath(image.c_str(), real) ? real : image;
    if (module.empty()) {
        module = WindowsPathOf(hostImage, drives);
        if (module[0] == 'Z') {
            bool zMapped = false;
            for (const auto& d : drives) zMapped = zMapped || d.first == 'Z';
            if (!zMapped) NativeMapDrive('Z', "/");
        }
    }
    if (!NativeLoadImage(hostImage.c_str(), module.c_str())) {
        fprintf(stderr, "sfxstub-native: %s: cannot read the image or find its configuration block\n", image.c_str());
        return 2;
    }
    NativeSetCommandLine(("\"" + module + "\"" + args).c_str());
    if (!cwd.empty()) NativeSetCurrentDirectory(cwd.c_str());
    NativeSetBoxHandler([](const BoxRecord& box) {
        printf("BOX %s|%s|0x%X\n", OneLine(box.caption).c_str(), OneLine(box.text).c_str(), box.type);
        fflush(stdout);
        return 0;
    });
    // Referenced directly so that the stub's objects are linked in.
    int code = NativeRunProgram(ProgramEntry);
    return code;
}
