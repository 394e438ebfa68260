// Whole extractions: a 64 MiB archive of text, binaries, already-compressed
// data and many small files, made by Info-ZIP zip, unpacked by the stub
// natively (its image made by sfxbuild, run in automatic mode) and by the
// archivers on this machine. The contenders take turns; each run starts with
// an empty destination, removed and made outside the timing.
#include "whole_extraction.h"

#include "sample_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool OnPath(const char* tool) {
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Lines of real text, shuffled into files of any size.
struct TextSource {
    std::vector<std::string> lines;
    std::mt19937 rng{11};
    std::string Make(size_t size) {
        std::string text;
        while (text.size() < size) text += lines[rng() % lines.size()];
        text.resize(size);
        return text;
    }
};

TextSource LoadText(const std::string& sourceDir) {
    TextSource source;
    source.lines = SampleTextLines(sourceDir);
    return source;
}

// Program files of this machine, largest first, as they are.
std::vector<std::string> ProgramFiles() {
    std::vector<std::pair<off_t, std::string>> found;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
        std::string list = std::string("find ") + folder + " -maxdepth 1 -type f -size +400k -size -6M 2>/dev/null";
        FILE* p = popen(list.c_str(), "r");
        if (!p) continue;
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            std::string path(line);
            if (!path.empty() && path.back() == '\n') path.pop_back();
            struct stat st;
            if (stat(path.c_str(), &st) == 0) found.push_back({st.st_size, path});
        }
        pclose(p);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.second);
    return paths;
}

std::string DeflateText(const std::string& text) {
    uLongf size = compressBound((uLong)text.size());
    std::string out(size, '\0');
    compress2((Bytef*)&out[0], &size, (const Bytef*)text.data(), (uLong)text.size(), 9);
    out.resize(size);
    return out;
}

// The mixed tree: about 20 MiB of text in 8 files, 20 MiB of program files,
// 15 MiB of compressed data (stored by zip, since it does not shrink) and
// 3,000 small text files of 300 to 6,000 bytes. Returns its byte count.
size_t MakeTree(const std::string& root, const std::string& sourceDir) {
    TextSource text = LoadText(sourceDir);
    size_t total = 0;
    for (const char* sub : {"", "/text", "/programs", "/packed", "/small"}) mkdir((root + sub).c_str(), 0755);
    for (int i = 0; i < 8; ++i) {
        std::string t = text.Make(2600 * 1024);
        WriteFile(root + "/text/part" + std::to_string(i) + ".txt", t.data(), t.size());
        total += t.size();
    }
    size_t programBytes = 0;
    for (const std::string& path : ProgramFiles()) {
        if (programBytes >= 20u << 20) break;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) continue;
        std::string content;
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
        fclose(f);
        std::string name = path.substr(path.rfind('/') + 1);
        if (WriteFile(root + "/programs/" + name, content.data(), content.size())) programBytes += content.size();
    }
    total += programBytes;
    for (int i = 0; total < (55u << 20) && i < 64; ++i) {
        std::string packed = DeflateText(text.Make(6u << 20));
        WriteFile(root + "/packed/data" + std::to_string(i) + ".z", packed.data(), packed.size());
        total += packed.size();
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        std::string t = text.Make(300 + rng() % 5700);
        char name[32];
        snprintf(name, sizeof name, "/small/note%04d.txt", i);
        WriteFile(root + name, t.data(), t.size());
        total += t.size();
    }
    return total;
}

struct Timing {
    double wall;
    double cpu;  // user and system time of the process and its children
    int exitCode;
};

double WallNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

Timing RunTimed(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // What this program printed so far goes out now, not once more from the
    // child's copy of the buffer.
    fflush(nullptr);
    double start = WallNow();
    pid_t child = fork();
    if (child == 0) {
        FILE* null = freopen("/dev/null", "w", stdout);
        (void)null;
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage;
    memset(&usage, 0, sizeof usage);
    wait4(child, &status, 0, &usage);
    Timing t;
    t.wall = WallNow() - start;
    t.cpu = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec * 1e-6;
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::string output;  // the destination folder on the host
    bool makeOutput;     // bsdtar wants its folder to exist
    std::vector<double> walls, cpus;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

void BenchWholeExtraction(const std::string& sourceDir, int rounds) {
    printf("\nWhole extraction of a mixed archive (seconds, median of %d turns; ratio = their time / ours)\n", rounds);
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", &self[0], self.size() - 1);
    if (n <= 0) {
        printf("  skipped: cannot find this program's folder\n");
        return;
    }
    self.resize((size_t)n);
    std::string buildDir = Folder(self);
    std::string runner = buildDir + "/sfxstub-native", builder = buildDir + "/sfxbuild";
    std::string stub;
    if (const char* env = getenv("SFX_STUB")) stub = env;
    for (const char* config : {"win32", "win64"}) {
        std::string candidate = sourceDir + "/build/" + config + "/sfxstub.exe";
        if (stub.empty() && Exists(candidate)) stub = candidate;
    }
    if (!Exists(runner) || !Exists(builder) || stub.empty() || !OnPath("zip")) {
        printf("  skipped: needs sfxstub-native and sfxbuild beside this program, a built stub "
               "(build/win32 or SFX_STUB) and zip\n");
        return;
    }

    char scratchTemplate[] = "/tmp/sfxbench.XXXXXX";
    if (!mkdtemp(scratchTemplate)) {
        printf("  skipped: no scratch folder\n");
        return;
    }
    std::string scratch = scratchTemplate;
    size_t bytes = MakeTree(scratch + "/tree", sourceDir);
    std::string zip = scratch + "/mixed.zip", image = scratch + "/mixed.exe";
    bool made = system(("cd " + Quoted(scratch + "/tree") + " && zip -q -r -X " + Quoted(zip) + " .").c_str()) == 0 &&
                RunTimed({builder, stub, zip, image}).exitCode == 0;
    struct stat zipInfo;
    if (!made || stat(zip.c_str(), &zipInfo) != 0) {
        printf("  skipped: could not make the archive or the image\n");
        system(("rm -rf " + Quoted(scratch)).c_str());
        return;
    }
    printf("  %.1f MiB in about 3,030 files, archive of %.1f MiB (zip -6)\n", bytes / 1048576.0,
           zipInfo.st_size / 1048576.0);

    mkdir((scratch + "/c").c_str(), 0755);
    std::vector<Contender> contenders;
    contenders.push_back({"ours (native, -AUTO)",
                          {runner, "--drive", "C=" + scratch + "/c", image, "--", "-AUTO", "C:\\out"},
                          scratch + "/c/out", false, {}, {}});
    if (OnPath("unzip"))
        contenders.push_back({"unzip -o -q", {"unzip", "-o", "-q", zip, "-d", scratch + "/unzip"}, scratch + "/unzip", false, {}, {}});
    if (OnPath("7z"))
        contenders.push_back({"7z x", {"7z", "x", "-y", "-o" + scratch + "/7z", zip}, scratch + "/7z", false, {}, {}});
    if (OnPath("bsdtar"))
        contenders.push_back({"bsdtar -xf", {"bsdtar", "-xf", zip, "-C", scratch + "/bsdtar"}, scratch + "/bsdtar", true, {}, {}});

    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (Contender& c : contenders) {
            system(("rm -rf " + Quoted(c.output) + " && sync").c_str());
            if (c.makeOutput) mkdir(c.output.c_str(), 0755);
            Timing t = RunTimed(c.command);
            if (t.exitCode != 0) {
                printf("  %s FAILED (exit code %d)\n", c.name.c_str(), t.exitCode);
                failed = true;
                break;
            }
            c.walls.push_back(t.wall);
            c.cpus.push_back(t.cpu);
        }
    }
    // Our output must be what unzip made of the same archive.
    if (!failed && contenders.size() > 1 && contenders[1].name == "unzip -o -q") {
        bool same = system(("diff -r -q " + Quoted(contenders[0].output) + " " + Quoted(contenders[1].output) +
                            " >/dev/null")
                               .c_str()) == 0;
        printf("  our files are %s unzip's\n", same ? "identical to" : "DIFFERENT FROM");
    }
    if (!failed) {
        double ourWall = Median(contenders[0].walls), ourCpu = Median(contenders[0].cpus);
        printf("  %-22s %9s %9s %11s %11s\n", "extractor", "wall s", "cpu s", "wall ratio", "cpu ratio");
        for (const Contender& c : contenders) {
            double wall = Median(c.walls), cpu = Median(c.cpus);
            printf("  %-22s %9.3f %9.3f %11.2f %11.2f\n", c.name.c_str(), wall, cpu, wall / ourWall, cpu / ourCpu);
        }
    }
    system(("rm -rf " + Quoted(scratch)).c_str());
}
