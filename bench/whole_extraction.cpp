// Whole extractions: one 64 MiB tree of text, binaries, already-compressed
// data and many small files, archived by Info-ZIP zip three ways (stored,
// deflated, deflated and encrypted), unpacked by the stub natively (its image
// made by sfxbuild, run in automatic mode) and by the archivers on this
// machine. Every archive and contender takes its turn in every round; each
// run starts with an empty destination, removed and made outside the timing.
#include "whole_extraction.h"

#include "sample_text.h"

#include <fcntl.h>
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
    bool cannot = false; // cannot read this archive (unzip and AES): not run, shown as "-"
};

struct Archive {
    std::string label;
    bool encrypted = false;
    std::string zip, image;
    std::vector<Contender> contenders;  // ours first
};

const char* const PASSWORD = "benchmark";

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Shell(const std::string& command) { return system(command.c_str()) == 0; }

// The contenders for one archive; `encrypted` adds each one's way of being
// given the password (ours: typed into its prompt).
std::vector<Contender> ContendersFor(const std::string& scratch, const std::string& label, const std::string& runner,
                                     const std::string& image, const std::string& zip, bool encrypted,
                                     bool unzipCannot) {
    std::string out = scratch + "/out-" + label;
    std::vector<Contender> list;
    std::vector<std::string> ours = {runner, "--drive", "C=" + scratch + "/c"};
    if (encrypted) {
        for (const char* a : {"--type", "402=", "--click", "1"}) ours.push_back(a);
        ours[ours.size() - 3] += PASSWORD;
    }
    std::vector<std::string> ahead = ours;
    ahead.push_back("--read-ahead");
    for (const std::string& a : {image, std::string("--"), std::string("-AUTO"), "C:\\out-" + label}) {
        ours.push_back(a);
        ahead.push_back(a == "C:\\out-" + label ? a + "-ra" : a);
    }
    list.push_back({"ours", ours, scratch + "/c/out-" + label, false, {}, {}});
    // The same with the native files read ahead in 64 KiB pieces: on Windows
    // every 2,048-byte read of the stub is a system call, so "ours" above,
    // with one host call per read, is the figure to compare; this one shows
    // what those calls cost.
    list.push_back({"ours-ra", ahead, scratch + "/c/out-" + label + "-ra", false, {}, {}});
    std::string pass = PASSWORD;
    if (OnPath("unzip")) {
        std::vector<std::string> c = {"unzip", "-o", "-q"};
        if (encrypted) c.insert(c.end(), {"-P", pass});
        c.insert(c.end(), {zip, "-d", out + "-unzip"});
        list.push_back({"unzip", c, out + "-unzip", false, {}, {}});
        list.back().cannot = unzipCannot;  // Info-ZIP's unzip reads no AES and no LZMA entries
    }
    if (OnPath("7z")) {
        std::vector<std::string> c = {"7z", "x", "-y"};
        if (encrypted) c.push_back("-p" + pass);
        c.insert(c.end(), {"-o" + out + "-7z", zip});
        list.push_back({"7z", c, out + "-7z", false, {}, {}});
    }
    if (OnPath("bsdtar")) {
        std::vector<std::string> c = {"bsdtar", "-xf", zip, "-C", out + "-bsdtar"};
        if (encrypted) c.insert(c.begin() + 1, {"--passphrase", pass});
        list.push_back({"bsdtar", c, out + "-bsdtar", true, {}, {}});
    }
    return list;
}

// The host system calls one run of a contender makes, counted by strace
// (which slows the run, so this is a separate run, never a timed one); -1
// when it cannot be counted.
long CountSystemCalls(const Contender& c, const std::string& scratch) {
    std::string log = scratch + "/calls.txt";
    std::string command = "strace -f -c -q -o " + Quoted(log);
    for (const std::string& a : c.command) command += " " + Quoted(a);
    Shell("rm -rf " + Quoted(c.output));
    if (c.makeOutput) mkdir(c.output.c_str(), 0755);
    if (!Shell(command + " >/dev/null 2>&1")) return -1;
    // The summary ends with a row "100.00 seconds usecs/call calls [errors] total".
    FILE* f = fopen(log.c_str(), "r");
    if (!f) return -1;
    long calls = -1;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (!strstr(line, " total")) continue;
        double percent, seconds;
        long usecs, count;
        if (sscanf(line, "%lf %lf %ld %ld", &percent, &seconds, &usecs, &count) == 4) calls = count;
    }
    fclose(f);
    return calls;
}

// What one host call costs here: 2,048-byte reads of a file in the page
// cache and 2,048-byte writes to a new one, the calls the stub makes most,
// timed as a pair; the result is per call.
double SecondsPerCall(const std::string& scratch) {
    std::string source = scratch + "/calls-source", sink = scratch + "/calls-sink";
    std::vector<unsigned char> block(8u << 20, 'x');
    if (!WriteFile(source, block.data(), block.size())) return 0;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        int from = open(source.c_str(), O_RDONLY);
        int to = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (from < 0 || to < 0) {
            if (from >= 0) close(from);
            if (to >= 0) close(to);
            return 0;
        }
        unsigned char buffer[2048];
        long calls = 0;
        double start = WallNow();
        while (read(from, buffer, sizeof buffer) == (ssize_t)sizeof buffer) {
            if (write(to, buffer, sizeof buffer) != (ssize_t)sizeof buffer) break;
            calls += 2;
        }
        double each = (WallNow() - start) / (double)(calls ? calls : 1);
        close(from);
        close(to);
        if (best == 0 || each < best) best = each;
    }
    Shell("rm -f " + Quoted(source) + " " + Quoted(sink));
    return best;
}

// How many host calls each contender makes; where we make more than bsdtar
// and take longer, what those calls come to at the cost of a small one.
void PrintSystemCalls(const std::vector<Archive>& archives, const std::string& scratch) {
    if (!OnPath("strace")) {
        printf("  (strace is not installed: the host system calls are not counted)\n");
        return;
    }
    double perCall = SecondsPerCall(scratch);
    printf("  host system calls of one run (strace -f -c; a 2,048-byte read or write costs %.2f us here):\n",
           perCall * 1e6);
    for (const Archive& a : archives) {
        if (a.encrypted) continue;
        printf("  %-10s", a.label.c_str());
        std::vector<long> counts;
        for (const Contender& c : a.contenders) {
            counts.push_back(CountSystemCalls(c, scratch));
            printf(" %s %ld", c.name.c_str(), counts.back());
        }
        const Contender& last = a.contenders.back();
        double gap = Median(last.walls) - Median(a.contenders[0].walls);
        long extra = counts[0] - counts.back();
        if (last.name == "bsdtar" && counts[0] > 0 && counts.back() > 0 && gap < 0 && extra > 0)
            printf("; %ld more than bsdtar, which at that cost come to %.3f s against the %.3f s between our times",
                   extra, extra * perCall, -gap);
        printf("\n");
    }
}

}  // namespace

void BenchWholeExtraction(const std::string& sourceDir, int rounds) {
    printf("\nWhole extraction of one mixed tree, four archives (seconds, median of %d rounds; "
           "ratio = their time / ours, above 1 when we are faster)\n", rounds);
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
    // The AES archive is 7-Zip's (Deflate at its default level), which the
    // builder appends as written (it would transcode entries of method 99).
    struct Kind {
        const char* label;
        const char* zipper;
        const char* zipOptions;
        const char* buildOptions;
        bool encrypted;
        bool sevenZipOnly;   // 7-Zip's archive, which unzip cannot read
    } kinds[] = {
        {"stored", "zip -q -r -X", "-0", "", false, false},
        {"deflated", "zip -q -r -X", "-6", "", false, false},
        {"encrypted", "zip -q -r -X", "-6 -P benchmark", "--ask-password", true, false},
        {"aes-256", "7z a -tzip -bd", "-mem=AES256 -pbenchmark", "--as-written --ask-password", true, true},
        // LZMA entries (method 14), which neither unzip nor the builder's
        // check of a finished archive takes: appended as 7-Zip wrote them.
        {"lzma", "7z a -tzip -bd", "-mm=LZMA", "--unchecked", false, true},
    };
    std::vector<Archive> archives;
    printf("  %.1f MiB in about 3,030 files;", bytes / 1048576.0);
    for (const Kind& k : kinds) {
        Archive a;
        a.label = k.label;
        a.encrypted = k.encrypted;
        a.zip = scratch + "/" + k.label + ".zip";
        a.image = scratch + "/" + k.label + ".exe";
        std::string options = k.buildOptions;
        if (k.sevenZipOnly && !OnPath("7z")) continue;
        bool made = Shell("cd " + Quoted(scratch + "/tree") + " && " + k.zipper + " " + k.zipOptions + " " +
                          Quoted(a.zip) + " . >/dev/null") &&
                    Shell(Quoted(builder) + " " + options + " --stub " + Quoted(stub) + " " + Quoted(a.zip) + " " +
                          Quoted(a.image) + " >/dev/null");
        struct stat zipInfo;
        if (!made || stat(a.zip.c_str(), &zipInfo) != 0) {
            printf("\n  skipped: could not make the %s archive or its image\n", k.label);
            Shell("rm -rf " + Quoted(scratch));
            return;
        }
        printf(" %s (zip %s) %.1f MiB;", k.label, k.zipOptions, zipInfo.st_size / 1048576.0);
        a.contenders = ContendersFor(scratch, k.label, runner, a.image, a.zip, k.encrypted, k.sevenZipOnly);
        archives.push_back(a);
    }
    printf("\n");
    mkdir((scratch + "/c").c_str(), 0755);

    // Round by round every archive and every contender once; the contender
    // that starts moves on each round, so that none always runs first.
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (Archive& a : archives) {
            size_t count = a.contenders.size();
            for (size_t turn = 0; turn < count && !failed; ++turn) {
                Contender& c = a.contenders[(round + turn) % count];
                if (c.cannot) continue;
                Shell("rm -rf " + Quoted(c.output) + " && sync");
                if (c.makeOutput) mkdir(c.output.c_str(), 0755);
                Timing t = RunTimed(c.command);
                if (t.exitCode != 0) {
                    printf("  %s on the %s archive FAILED (exit code %d)\n", c.name.c_str(), a.label.c_str(),
                           t.exitCode);
                    // A peer that cannot read an archive (bsdtar and some
                    // of 7-Zip's LZMA entries) leaves only its own column
                    // empty; a failure of ours ends the benchmark.
                    if (&c == &a.contenders[0]) failed = true;
                    else c.cannot = true;
                    continue;
                }
                c.walls.push_back(t.wall);
                c.cpus.push_back(t.cpu);
            }
        }
    }
    if (failed) {
        Shell("rm -rf " + Quoted(scratch));
        return;
    }
    // Our files must be what unzip (7z where unzip cannot) made of the same archive.
    for (const Archive& a : archives) {
        for (const Contender& c : a.contenders) {
            if ((c.name != "unzip" && c.name != "7z") || c.cannot) continue;
            if (!Shell("diff -r -q " + Quoted(a.contenders[0].output) + " " + Quoted(c.output) + " >/dev/null"))
                printf("  our files from the %s archive are DIFFERENT FROM %s's\n", a.label.c_str(), c.name.c_str());
            break;
        }
    }
    printf("  %-10s %9s", "archive", "ours s");
    for (size_t i = 1; i < archives[0].contenders.size(); ++i) printf(" %9s", archives[0].contenders[i].name.c_str());
    printf("   | %9s", "ours cpu");
    for (size_t i = 1; i < archives[0].contenders.size(); ++i) printf(" %9s", archives[0].contenders[i].name.c_str());
    printf("\n");
    printf("  (ours: one host call per file call of the stub, as on Windows; ours-ra: reads served from 64 KiB "
           "pieces read ahead)\n");
    for (const Archive& a : archives) {
        double ourWall = Median(a.contenders[0].walls), ourCpu = Median(a.contenders[0].cpus);
        printf("  %-10s %9.3f", a.label.c_str(), ourWall);
        for (size_t i = 1; i < a.contenders.size(); ++i) {
            if (a.contenders[i].cannot) printf(" %9s", "-");
            else printf(" %9.2f", Median(a.contenders[i].walls) / ourWall);
        }
        printf("   | %9.3f", ourCpu);
        for (size_t i = 1; i < a.contenders.size(); ++i) {
            if (a.contenders[i].cannot) printf(" %9s", "-");
            else printf(" %9.2f", Median(a.contenders[i].cpus) / ourCpu);
        }
        printf("\n");
    }
    PrintSystemCalls(archives, scratch);
    // What a Windows user waits for: the deflated archive under Wine, split.
    // Three rounds, medians: under Wine a run takes many times as long as
    // natively, and the machine may be shared.
    const std::string buildRoot = Folder(buildDir);
    fflush(stdout);
    Shell("python3 " + Quoted(sourceDir + "/bench/wine_split.py") + " " + Quoted(buildRoot) + " " +
          Quoted(archives[1].zip) + " 3");
    Shell("rm -rf " + Quoted(scratch));
}
