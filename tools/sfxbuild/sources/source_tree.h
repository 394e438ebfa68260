// What the builder packs: folders, files and the entries of archives, every
// entry with its stored name, found and checked against what the stub can
// extract before anything is written.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/dos_time.h"

// An entry's data as it stands in an input ZIP archive, copied without
// being recompressed: stored, deflated or LZMA, perhaps encrypted
// (traditionally, or with AES: then method is the real one, inside the AES
// field).
struct RawData {
    std::string archivePath;
    uint64_t offset = 0;         // of the data (after the local header) in the file
    uint64_t size = 0;           // compressed, with any encryption header
    uint16_t method = 0;
    uint32_t crc = 0;
    bool encrypted = false;
    // Written with a data descriptor: an encrypted entry's check byte is then
    // the high byte of its time, so the copy keeps the descriptor and the time.
    bool checkByteFromTime = false;
    bool lzmaEndMarker = false;  // LZMA: general purpose bit 1, kept
    // An AES entry's 0x9901 extra field (id and size included), copied as it
    // stands; empty for any other entry.
    std::vector<uint8_t> aesField;
};

struct SourceEntry {
    std::string name;      // stored name: relative, '/'-separated, UTF-8; folders end in '/'
    std::string hostPath;  // "" for a folder entry or a raw copy
    std::string origin;    // where it comes from, for messages ("" : hostPath)
    bool folder = false;
    bool utf8 = false;     // the name is not plain ASCII (general purpose bit 11)
    bool encrypt = false;  // enciphered with the image's password
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970, from the file system
    std::optional<DosTime> dosTime;  // kept as an input archive gave it
    std::string comment;             // an input archive's entry comment
    std::optional<RawData> raw;
};

// Finished archives are unpacked into a scratch folder, within bounds: all
// of them together to at most maxUnpacked bytes, and none to more than
// maxRatio times its own size once it unpacks to more than RATIO_FLOOR (a
// small archive of zeros endangers nobody). A sparse file counts its holes.
const uint64_t UNPACKED_LIMIT_DEFAULT = uint64_t(8) << 30;
const uint64_t RATIO_LIMIT_DEFAULT = 100;
const uint64_t RATIO_FLOOR = uint64_t(1) << 30;

struct SourceOptions {
    std::string prefix;          // "" or a folder name ending in '/'
    bool followSymlinks = false;
    // The image's password: decrypts encrypted input, and with encryptAll
    // encrypts every entry (otherwise only those that came encrypted).
    std::optional<std::string> password;
    bool encryptAll = false;
    // Asked once, when input needs a password and none was given; empty
    // when there is nobody to ask.
    std::function<std::optional<std::string>()> askPassword;
    // The methods whose entries an input ZIP archive keeps, copied as they
    // are; the others are unpacked and packed again like files.
    std::vector<uint16_t> rawMethods = {0, 8};
    uint64_t maxUnpacked = UNPACKED_LIMIT_DEFAULT;
    uint64_t maxRatio = RATIO_LIMIT_DEFAULT;
};

// Walks the sources (folders recursively, in byte order of their names at
// every level; only empty folders become folder entries) and refuses (Fail)
// what the stub could not extract or the format could not hold. Finished
// archives are only listed during the walk; their data is unpacked once
// every name and type has passed.
// archiveComment, when given, gets the comment of the first ZIP archive among them.
std::vector<SourceEntry> CollectSources(const std::vector<std::string>& sources, const SourceOptions& options,
                                        std::string* archiveComment = nullptr);

// The refusal for a stored name, "" when the stub can extract it.
std::string StoredNameProblem(const std::string& name);
