/*
 * Implements --describe. It reads the whole file, refuses anything that is not a built image, and
 * then reports on the stub, resources, config-block fields, header text, installer mode, header
 * CRC, entry point, end record, signature and entries, mostly in the order the stub checks itself.
 * Every check goes through Report, which prints a text line at once or adds to a JSON document
 * dumped at the end, and counts failures. That count decides the exit code.
 */
#include "image/image_description.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "archive/crc32.h"
#include "common/build_failure.h"
#include "common/file_io.h"
#include "image/config_block.h"
#include "image/entry_check.h"
#include "image/run_command.h"
#include "launch/sfx_config.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "pe/version_resource.h"
#include "sources/zip_archive.h"

namespace {

const char SECTION_NAME[] = "_morvek_";
// The stub reads the PE signature, file header and a PE32 optional header.
const uint32_t PE_HEADERS_SIZE = 248;
const uint32_t PE_OFS_ENTRY_POINT = 40;

struct FlagName {
    uint32_t bit;
    const char* name;
};

const FlagName FLAG_NAMES[] = {
    {SFX_OVERWRITE_DEFAULT, "overwrite"},          {SFX_CUSTOM_TITLE, "custom-title"},
    {SFX_ASK_PASSWORD, "ask-password"},            {SFX_AUTO_UNZIP, "auto"},
    {SFX_CRC_AFTER_PE_HEADER, "crc-after-pe-header"}, {SFX_SPANNED, "spanned"},
    {SFX_VOLUMES_NAMED_EXE, "volumes-exe"},        {SFX_SETUP_CAPTION, "setup-caption"},
    {SFX_STARTUP_ASK, "startup-ask"},              {SFX_STARTUP_OKCANCEL, "startup-okcancel"},
    {SFX_TEMP_FOLDER, "temp"},                     {SFX_INSTALLER, "installer"},
};

using Json = nlohmann::ordered_json;

// The report in one of its two forms: lines for a reader, or one JSON
// document (printed at the end) for a program.
struct Report {
    // In JSON mode, Line prints nothing and Check only records the result, so all the output comes
    // from the single dump at the end.
    bool json = false;
    Json doc;
    int failures = 0;

    // A line of the text form: the label in a column of its own.
    void Line(const std::string& label, const std::string& text) const
    {
        if (!json)
            std::printf("%-20s %s\n", label.c_str(), text.c_str());
    }
    void Check(const char* what, bool passed, const std::string& detail)
    {
        // Counted in both modes, because the exit code and the result line depend on this count.
        failures += !passed;
        if (!json) {
            std::printf("%-20s %s%s\n", what, passed ? "ok" : "FAILED", detail.empty() ? "" : (", " + detail).c_str());
            return;
        }
        std::string key(what);
        // Labels are written with a trailing colon for the text column; the JSON key drops it, so
        // "header CRC:" becomes "header CRC".
        if (!key.empty() && key.back() == ':')
            key.pop_back();
        doc["checks"].push_back({{"check", key}, {"passed", passed}, {"detail", detail}});
    }
};

// Escapes only newline, double quote and backslash. Example: a"b gives "a\"b" with the outer
// quotes added.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// A 32-bit field at its offset inside the config block.
uint32_t ConfigU32(const Bytes& image, uint32_t blockAt, uint32_t field)
{
    return GetU32(&image[blockAt + field]);
}

void DescribeStub(const Bytes& image, const PeLayout& pe, uint32_t& sectionAt, Report& report)
{
    uint16_t machine = GetU16(&image[pe.peOffset + 4]);
    const char* kind = machine == 0x14C ? "i686" : machine == 0x8664 ? "x86_64" : "unknown machine";
    sectionAt = 0;
    for (const PeSection& s : ReadSections(image, pe))
        if (std::memcmp(&image[s.headerAt], SECTION_NAME, 8) == 0)
            sectionAt = s.rawPointer;
    const char* format = pe.pe32Plus ? "PE32+" : "PE32";
    report.Line("stub:", std::string(format) + " (" + kind + "), " + std::to_string(sectionAt) + " bytes" +
                             (sectionAt ? "" : " (no _morvek_ section: not a built image)"));
    report.doc["stub"] = {{"format", format}, {"machine", kind}, {"bytes", sectionAt}};
}

void DescribeResources(const Bytes& image, Report& report)
{
    std::vector<Resource> resources;
    // Unreadable resources are reported without counting as a failed check.
    try {
        resources = ReadImageResources(image);
    } catch (const BuildFailure& failure) {
        report.Line("resources:", std::string("unreadable: ") + failure.what());
        report.doc["resources"] = {{"unreadable", failure.what()}};
        return;
    }
    size_t icons = 0, groups = 0;
    bool manifest = false;
    for (const Resource& r : resources) {
        // Only types given by number are counted; named types are skipped.
        if (!r.type.isNumber)
            continue;
        icons += r.type.number == RES_TYPE_ICON;
        groups += r.type.number == RES_TYPE_GROUP_ICON;
        manifest = manifest || r.type.number == RES_TYPE_MANIFEST;
    }
    report.Line("resources:", std::to_string(icons) + " icon image(s) in " + std::to_string(groups) + " group(s), " +
                                  (manifest ? "application manifest" : "no application manifest"));
    Json version = Json::object();
    for (const Resource& r : resources)
        if (r.type.isNumber && r.type.number == RES_TYPE_VERSION)
            for (const auto& [key, value] : ReadVersionStrings(r.data)) {
                report.Line("  " + key, Quoted(value));
                version[key] = value;
            }
    report.doc["resources"] = {{"icons", icons}, {"iconGroups", groups}, {"manifest", manifest}, {"version", version}};
}

// Returns the second string, the program an installer image runs.
std::string DescribeHeaderText(const Bytes& image, uint32_t textAt, uint32_t archiveStart, Report& report)
{
    static const char* const NAMES[] = {"folder", "run", "startup message", "custom title", "information"};
    if (textAt == 0) {
        report.Line("header text:", "none");
        report.doc["headerText"] = nullptr;
        return "";
    }
    // Strings are read no further than the archive's start or the file's end, whichever comes
    // first.
    uint32_t end = static_cast<uint32_t>(std::min<size_t>(archiveStart, image.size()));
    if (textAt >= end) {
        report.Line("header text:", "at " + Hex(textAt) + ", beyond the archive's start or the file's end");
        report.doc["headerText"] = {{"at", textAt}, {"beyondArchiveStart", true}};
        return "";
    }
    std::string run;
    report.Line("header text:", "at " + Hex(textAt) + ", " + std::to_string(archiveStart - textAt) + " bytes");
    Json strings = {{"at", textAt}};
    uint32_t at = textAt;
    for (const char* name : NAMES) {
        std::string s;
        while (at < end && image[at] != 0)
            s += static_cast<char>(image[at++]);
        ++at;
        report.Line(std::string("  ") + name, Quoted(s));
        strings[name] = s;
        // Compares pointers, which works because name iterates over NAMES itself.
        if (name == NAMES[1])
            run = s;
    }
    report.doc["headerText"] = strings;
    return run;
}

void DescribeInstallerMode(const std::string& run, uint32_t flags, Report& report)
{
    if (run.empty()) {
        report.Line("installer:", "no program to run; unzips only");
        report.doc["installer"] = nullptr;
        return;
    }
    // A cleared temp flag means the program runs in the folder that was unzipped to.
    bool temp = flags & SFX_TEMP_FOLDER;
    report.Line("installer:", "runs " + run + " after a complete unzip, waits, and ends with its exit code");
    report.Line("  folder:", temp ? "a new folder under the user's temporary folder, removed afterwards"
                                  : "the one unzipped to, kept");
    report.doc["installer"] = {{"run", run}, {"folder", temp ? "temporary" : "chosen"}};
    // The caption of the installer's window and boxes.
    if (flags & SFX_INSTALLER) {
        const Json& text = report.doc["headerText"];
        // The title is empty when the header text is missing or unreadable, because then the
        // document holds no object there.
        std::string title = text.is_object() ? text.value("custom title", "") : "";
        report.Line("  title:", Quoted(title));
        report.doc["installer"]["title"] = title;
    }
    std::string problem = RunCommandProblem(run);
    // A badly stored command counts as a failure, just as when the builder refuses one.
    report.Check("run command:", problem.empty(), problem.empty() ? "" : problem + ": the stub refuses to start it");
}

std::string FlagNames(uint32_t flags, Json& names)
{
    std::string text;
    names = Json::array();
    for (const FlagName& f : FLAG_NAMES)
        if (flags & f.bit) {
            text += std::string(text.empty() ? "" : " ") + f.name;
            names.push_back(f.name);
            // Each named bit is cleared after use, so whatever remains afterwards is only bits
            // with no name.
            flags &= ~f.bit;
        }
    // Bits no option sets, named by their value since they have no name.
    if (flags) {
        text += (text.empty() ? "" : " ") + std::string("unnamed ") + Hex(flags);
        names.push_back(Hex(flags));
    }
    return text.empty() ? "none" : text;
}

// The certificate table lies past the archive; its directory entry holds a
// file offset, not an address.
void DescribeSignature(const Bytes& image, const PeLayout& pe, uint32_t archiveEnd, Report& report)
{
    uint32_t at = DataDirectoryAt(image, pe, PE_DIR_SECURITY);
    uint32_t offset = at ? GetU32(&image[at]) : 0, size = at ? GetU32(&image[at + 4]) : 0;
    if (size == 0) {
        report.Line("signature:", "none");
        report.doc["signature"] = nullptr;
        return;
    }
    // The table passes only if it starts at or after the archive's end and reaches exactly to the
    // file's end. Example: a 10000-byte file, an archive ending at 7900 and 2000 bytes at 8000
    // pass; the same table at 7000 fails.
    bool placed = offset >= archiveEnd && uint64_t(offset) + size == image.size();
    report.doc["signature"] = {{"at", offset}, {"bytes", size}};
    report.Check("signature:", placed,
                 "certificate table of " + std::to_string(size) + " bytes at " + Hex(offset) +
                     (placed ? " after the archive" : " not at the end of the file after the archive"));
}

const char* VerdictName(EntryVerdict verdict)
{
    return verdict == EntryVerdict::PASSED ? "ok" : verdict == EntryVerdict::FAILED ? "FAILED" : "not checked";
}

// Every entry, its data read as the stub reads it. Entries of a spanned set
// lie on its other disks.
void DescribeEntries(const std::string& path, const std::optional<std::string>& password, Report& report,
                     int& unchecked)
{
    std::vector<EntryCheck> entries;
    try {
        entries = CheckEntries(path, password);
    } catch (const BuildFailure& failure) {
        // A directory that cannot be read counts as one failure, and no entries are listed.
        report.Check("entries:", false, failure.what());
        return;
    }
    Json list = Json::array();
    if (!report.json)
        std::printf("entries:             %zu\n  %12s %12s %-8s %-19s %-11s %-6s %s\n", entries.size(), "size",
                    "packed", "method", "time", "encryption", "check", "name");
    for (const EntryCheck& e : entries) {
        // Unchecked entries do not fail the image; they are only counted for the closing note.
        unchecked += e.verdict == EntryVerdict::NOT_CHECKED;
        report.failures += e.verdict == EntryVerdict::FAILED;
        if (!report.json) {
            std::printf("  %12llu %12llu %-8s %-19s %-11s %-6s %s%s\n", static_cast<unsigned long long>(e.size),
                        static_cast<unsigned long long>(e.packedSize), e.folder ? "folder" : e.method.c_str(),
                        e.time.c_str(), e.encryption.c_str(), VerdictName(e.verdict), e.name.c_str(),
                        e.detail.empty() ? "" : (": " + e.detail).c_str());
            continue;
        }
        list.push_back({{"name", e.name},
                        {"folder", e.folder},
                        {"size", e.size},
                        {"packedSize", e.packedSize},
                        {"method", e.folder ? "folder" : e.method},
                        {"time", e.time},
                        {"encryption", e.encryption},
                        {"check", VerdictName(e.verdict)},
                        {"detail", e.detail}});
    }
    report.doc["entries"] = list;
    // How many entries each method holds (folders are stored).
    std::map<std::string, size_t> counts;
    for (const EntryCheck& e : entries)
        ++counts[e.method];
    std::string text;
    for (const auto& [name, count] : counts)
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    report.Line("methods:", text.empty() ? "no entries" : text);
    report.doc["methods"] = counts;
}

// What --describe says of a file that is no self-extractor at all, with what
// the user probably meant.
void RefuseWhatIsNoImage(const std::string& path, const Bytes& image)
{
    // A program starts with "MZ". Without it, a local-header signature at offset 0 marks a plain
    // ZIP archive, and the message then suggests the command that builds an image from it.
    bool program = image.size() >= 2 && image[0] == 'M' && image[1] == 'Z';
    if (!program) {
        bool zip = image.size() >= 4 && GetU32(&image[0]) == ZIP_SIG_LOCAL;
        Fail("'" + path + "' is no self-extractor: it is not a program" +
             (zip ? " but a ZIP archive; sfxbuild '" + path + "' OUT.exe makes an image of it" : "") +
             " (--describe reads the images sfxbuild makes)");
    }
    bool built = false;
    // Any failure to find the config block, or to read the PE headers or sections, means the file
    // is not a built image; such failures only leave built false.
    try {
        FindConfigBlock(image);
        PeLayout pe = ReadPeHeaders(image);
        for (const PeSection& s : ReadSections(image, pe))
            built = built || std::memcmp(&image[s.headerAt], SECTION_NAME, 8) == 0;
    } catch (const BuildFailure&) {
    }
    if (!built)
        Fail("'" + path + "' is a program but no self-extractor: it has no " + SECTION_NAME +
             " section with an archive (the stub itself has none either)");
}

}  // namespace

int DescribeImage(const std::string& path, const DescribeOptions& options)
{
    Bytes image = ReadWholeFile(path, "image");
    // Runs before anything else, so a non-image ends with one explanation instead of a failed
    // parse further on.
    RefuseWhatIsNoImage(path, image);
    PeLayout pe = ReadPeHeaders(image);
    Report report;
    report.json = options.json;
    report.Line("image:", path + ", " + std::to_string(image.size()) + " bytes");
    report.doc["image"] = {{"path", path}, {"bytes", image.size()}};
    uint32_t sectionAt;
    DescribeStub(image, pe, sectionAt, report);
    DescribeResources(image, report);

    uint32_t blockAt = FindConfigBlock(image);
    uint32_t flags = ConfigU32(image, blockAt, SFX_OFS_FLAGS);
    uint32_t archiveStart = ConfigU32(image, blockAt, SFX_OFS_ARCHIVE_START);
    uint32_t endRecord = ConfigU32(image, blockAt, SFX_OFS_END_RECORD);
    uint32_t storedCrc = ConfigU32(image, blockAt, SFX_OFS_HEADER_CRC);
    Json flagNames;
    report.Line("flags:", FlagNames(flags, flagNames));
    report.doc["flags"] = flagNames;
    std::string run =
        DescribeHeaderText(image, ConfigU32(image, blockAt, SFX_OFS_HEADER_TEXT), archiveStart, report);
    DescribeInstallerMode(run, flags, report);
    // The total is split across two 32-bit fields. Example: a low half of 0x10 and a high half of
    // 1 give 0x100000010, which is 4294967312.
    uint64_t total = ConfigU32(image, blockAt, SFX_OFS_TOTAL_SIZE) |
                     uint64_t(ConfigU32(image, blockAt, SFX_OFS_TOTAL_SIZE_HIGH)) << 32;
    report.Line("archive:", "from " + Hex(archiveStart) + ", " + std::to_string(total) + " bytes uncompressed in all");
    report.doc["archive"] = {{"start", archiveStart}, {"uncompressedBytes", total}};

    // The mark must be nonzero for the image to count as complete.
    report.Check("complete:", GetU16(&image[blockAt + SFX_OFS_COMPLETE_MARK]) != 0, "");
    // The CRC range is valid only if the archive starts inside the file and not before the end of
    // the config block.
    bool spanInFile = archiveStart <= image.size() && archiveStart >= blockAt + SFX_BLOCK_SIZE;
    // A stored CRC of 0 means none, and such an image is not checked.
    if (storedCrc == 0) {
        report.Line("header CRC:", "none (not checked by the stub)");
    } else {
        uint32_t start = HeaderCrcStart(image, flags);
        bool matches = spanInFile && start <= archiveStart &&
                       ComputeHeaderCrc(image, blockAt, archiveStart, flags) == storedCrc;
        report.Check("header CRC:", matches,
                     Hex(storedCrc) + (flags & SFX_CRC_AFTER_PE_HEADER ? " from after the PE headers ("
                                                                       : " from the file's start (") +
                         Hex(start) + ") to the archive");
    }
    uint32_t entryPoint = ConfigU32(image, blockAt, SFX_OFS_ENTRY_POINT);
    // When the PE headers do not fit in the file, 0 is compared instead, and it can only match a
    // stored 0.
    uint32_t actual = pe.peOffset + PE_HEADERS_SIZE <= image.size()
                          ? GetU32(&image[pe.peOffset + PE_OFS_ENTRY_POINT]) : 0;
    report.Check("entry point:", actual == entryPoint, Hex(entryPoint) + " stored, " + Hex(actual) + " in the header");

    uint32_t archiveEnd = archiveStart;
    bool endFound = false;
    // A spanned image keeps its end record on a later disk, so neither the record nor the entries
    // can be checked from this file.
    if (flags & SFX_SPANNED) {
        report.Line("spanned:", std::string("yes, volumes named .") + (flags & SFX_VOLUMES_NAMED_EXE ? "EXE" : "ZIP") +
                                    "; the end record is on a later disk");
        report.doc["spanned"] = true;
    } else if (endRecord == 0) {
        report.Line("end record:", "not probed (offset 0)");
    } else {
        // The record must fit in the file and start with the end signature. The entry count shown
        // is read from offset 10 of the record.
        endFound = uint64_t(endRecord) + ZIP_END_RECORD_SIZE <= image.size() &&
                   GetU32(&image[endRecord]) == ZIP_SIG_END;
        report.Check("end record:", endFound,
                     "at " + Hex(endRecord) +
                         (endFound ? ", " + std::to_string(GetU16(&image[endRecord + 10])) + " entries" : ""));
        if (endFound)
            archiveEnd = endRecord + ZIP_END_RECORD_SIZE + GetU16(&image[endRecord + 20]);
    }
    DescribeSignature(image, pe, archiveEnd, report);
    int unchecked = 0;
    // Entries are listed when the end record was found, or when none was recorded at offset 0.
    // When a recorded end record is missing, the listing is skipped; that check has already
    // failed.
    if (flags & SFX_SPANNED)
        report.Line("entries:", "on the set's disks, not checked here");
    else if (endFound || endRecord == 0)
        DescribeEntries(path, options.password, report, unchecked);
    std::string result = report.failures ? "a check FAILED: the stub would refuse this image"
                                         : "every check passed";
    if (unchecked)
        result += " (" + std::to_string(unchecked) +
                  " encrypted entries not checked: give --password-file FILE to check them)";
    report.Line("result:", result);
    if (report.json) {
        report.doc["uncheckedEntries"] = unchecked;
        report.doc["passed"] = report.failures == 0;
        std::printf("%s\n", report.doc.dump(2).c_str());
    }
    // Any failed check, including a failed entry, returns the refusal code.
    return report.failures ? EXIT_REFUSED : EXIT_BUILT;
}
