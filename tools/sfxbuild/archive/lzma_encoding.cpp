/*
 * Wraps liblzma's raw LZMA1 coder to write and read ZIP method-14 entry data, whose nine-byte
 * prefix ZipHeader builds. LzmaCompressWhole codes a buffer in one call into output capped at a
 * limit. LzmaStreamEncoder keeps one encoder across Add calls, and its prefix comes separately
 * from Header. LzmaEntryDecoder collects the prefix across pieces, checks it with
 * LzmaHeaderProblem and then decodes the rest with the entry's size known; after its first error
 * it stays damaged.
 */
#include "archive/lzma_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <lzma.h>

#include "common/build_failure.h"

namespace {

enum LzmaSettings : uint32_t {
    // The properties byte holds (pb * 5 + lp) * 9 + lc.
    LZMA_PROPERTIES_SIZE = 5,
    // 9 * 5 * 5 = 225 counts every triple of lc below 9, lp below 5 and pb below 5, so a
    // properties byte of 225 or more names none.
    LZMA_PROPERTIES_BYTE_LIMIT = 9 * 5 * 5,
    LZMA_NICE_LENGTH = 273,  // the longest match LZMA codes
};

// liblzma's best: preset 9 with its extreme (slower, tighter) search, the
// longest nice length and binary trees over four-byte hashes. Of the literal
// and position bits, pb 0 (no alignment assumed) beat the format's default
// pb 2 on every kind of file measured: x86-64 PE and ELF programs by 0.3 %,
// text by 0.45 %, small text files by 0.8 %; lc 3 and lp 0 stay.
lzma_options_lzma BestOptions(uint64_t size)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME))
        Fail("liblzma has no preset 9");
    // The dictionary is sized to the entry, so a 1000-byte file gets the 4096-byte minimum rather
    // than the preset's dictionary.
    options.dict_size = LzmaDictionaryFor(size);
    options.nice_len = LZMA_NICE_LENGTH;
    options.mf = LZMA_MF_BT4;
    options.lc = 3;
    options.lp = 0;
    options.pb = 0;
    return options;
}

// The header before the stream: the coder's version (major, minor), the
// size of the properties and the properties themselves.
Bytes ZipHeader(const lzma_filter& filter)
{
    Bytes header(LZMA_ZIP_HEADER_SIZE);
    uint32_t version = lzma_version_number();
    // lzma_version_number() is major * 10000000 + minor * 10000 + patch * 10 + stability, so
    // 30120002 yields 3 here and 3012 % 1000 = 12 below.
    header[0] = static_cast<uint8_t>(version / 10000000);
    header[1] = static_cast<uint8_t>(version / 10000 % 1000);
    PutU16(&header[2], LZMA_PROPERTIES_SIZE);
    uint32_t size = 0;
    // For LZMA1 the encoded properties are the lc/lp/pb byte and the four-byte dictionary size,
    // written to header[4] through header[8].
    if (lzma_properties_size(&size, &filter) != LZMA_OK || size != LZMA_PROPERTIES_SIZE ||
        lzma_properties_encode(&filter, &header[4]) != LZMA_OK)
        Fail("liblzma cannot write LZMA properties");
    return header;
}

[[noreturn]] void FailCoder(lzma_ret rc)
{
    if (rc == LZMA_MEM_ERROR)
        Fail("out of memory for the LZMA coder");
    Fail("liblzma failed (error " + std::to_string(static_cast<int>(rc)) + ")");
}

}  // namespace

// Examples: 1000 gives 4096, 10485760 stays 10485760, and 100 MiB gives 64 MiB; the clamp also
// keeps the result within uint32_t.
uint32_t LzmaDictionaryFor(uint64_t size)
{
    if (size < LZMA_DICTIONARY_MIN)
        return LZMA_DICTIONARY_MIN;
    return size > LZMA_DICTIONARY_LIMIT ? static_cast<uint32_t>(LZMA_DICTIONARY_LIMIT) : static_cast<uint32_t>(size);
}

bool LzmaCompressWhole(const uint8_t* data, size_t length, size_t limit, Bytes& out)
{
    if (limit <= LZMA_ZIP_HEADER_SIZE)
        return false;
    lzma_options_lzma options = BestOptions(length);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    out = ZipHeader(filters[0]);
    // Sizing out to limit caps the coder's output: lzma_raw_buffer_encode writes from at onward
    // and reports LZMA_BUF_ERROR when the limit is reached, which means "use another method", not
    // a failure.
    out.resize(limit);
    size_t at = LZMA_ZIP_HEADER_SIZE;
    lzma_ret rc = lzma_raw_buffer_encode(filters, nullptr, data, length, out.data(), &at, limit);
    if (rc == LZMA_BUF_ERROR)
        return false;
    if (rc != LZMA_OK)
        FailCoder(rc);
    out.resize(at);
    return true;
}

struct LzmaStreamEncoder::State {
    lzma_options_lzma options;
    lzma_filter filters[2];
    lzma_stream stream = LZMA_STREAM_INIT;
    Bytes out = Bytes(1 << 16);
    ~State() { lzma_end(&stream); }
};

LzmaStreamEncoder::LzmaStreamEncoder(uint64_t size) : state(new State)
{
    state->options = BestOptions(size);
    state->filters[0] = {LZMA_FILTER_LZMA1, &state->options};
    state->filters[1] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_ret rc = lzma_raw_encoder(&state->stream, state->filters);
    if (rc != LZMA_OK)
        FailCoder(rc);
}

LzmaStreamEncoder::~LzmaStreamEncoder() = default;

Bytes LzmaStreamEncoder::Header() const
{
    return ZipHeader(state->filters[0]);
}

void LzmaStreamEncoder::Add(const uint8_t* data, size_t length, bool last,
                            const std::function<void(const uint8_t*, size_t)>& write)
{
    lzma_stream& z = state->stream;
    z.next_in = data;
    z.avail_in = length;
    lzma_action action = last ? LZMA_FINISH : LZMA_RUN;
    // Each round offers the whole buffer and passes on whatever was produced, possibly nothing.
    for (;;) {
        z.next_out = state->out.data();
        z.avail_out = state->out.size();
        lzma_ret rc = lzma_code(&z, action);
        if (rc != LZMA_OK && rc != LZMA_STREAM_END)
            FailCoder(rc);
        write(state->out.data(), state->out.size() - z.avail_out);
        // With LZMA_FINISH the loop runs until the stream ends. Otherwise it stops once all input
        // is taken and the buffer was not filled, since a full buffer may mean the coder holds
        // more output.
        if (rc == LZMA_STREAM_END || (!last && z.avail_in == 0 && z.avail_out != 0))
            return;
    }
}

std::string LzmaHeaderProblem(const uint8_t* header, size_t length)
{
    if (length < LZMA_ZIP_HEADER_SIZE || GetU16(header + 2) != LZMA_PROPERTIES_SIZE)
        return "its LZMA header is not the 5 properties bytes the format has";
    uint8_t properties = header[4];
    if (properties >= LZMA_PROPERTIES_BYTE_LIMIT)
        return "its LZMA properties are out of range";
    // With pb outermost, 3 (lc 3, lp 0, pb 0, as BestOptions writes) and 93 (lc 3, lp 0, pb 2)
    // both yield lc 3 and lp 0.
    uint32_t lc = properties % 9, lp = properties / 9 % 5;
    if (lc + lp > 4)
        return "its LZMA properties (lc " + std::to_string(lc) + ", lp " + std::to_string(lp) +
               ") have more than 4 literal context bits";
    uint32_t dictionary = GetU32(header + 5);
    if (dictionary > LZMA_DICTIONARY_LIMIT)
        return "its LZMA dictionary of " + std::to_string(dictionary) + " bytes is larger than the 64 MiB the " +
               "self-extractor allocates";
    return "";
}

struct LzmaEntryDecoder::State {
    uint64_t size;
    Bytes header;
    // Allocated by lzma_properties_decode in Start and released with std::free, the default
    // allocator's counterpart.
    lzma_options_lzma* options = nullptr;
    lzma_stream stream = LZMA_STREAM_INIT;
    bool started = false, ended = false, damaged = false;
    Bytes out = Bytes(1 << 16);
    ~State()
    {
        lzma_end(&stream);
        std::free(options);
    }
    bool Start()
    {
        if (!LzmaHeaderProblem(header.data(), header.size()).empty())
            return false;
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, &header[4], LZMA_PROPERTIES_SIZE) != LZMA_OK)
            return false;
        options = static_cast<lzma_options_lzma*>(filters[0].options);
        // The size is known; the end marker may follow it, as bit 1 says
        // (some writers set the bit and leave the marker out, or the reverse).
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // The 64-bit size is split into halves, e.g. 0x100000005 gives low 5 and high 1.
        options->ext_size_low = static_cast<uint32_t>(size);
        options->ext_size_high = static_cast<uint32_t>(size >> 32);
        lzma_ret rc = lzma_raw_decoder(&stream, filters);
        // Only a memory failure stops the build; any other refusal of the decoder marks the data
        // damaged.
        if (rc == LZMA_MEM_ERROR)
            FailCoder(rc);
        started = rc == LZMA_OK;
        return started;
    }
    bool Run(const uint8_t* data, size_t length, lzma_action action,
             const std::function<void(const uint8_t*, size_t)>& produce)
    {
        stream.next_in = data;
        stream.avail_in = length;
        for (;;) {
            stream.next_out = out.data();
            stream.avail_out = out.size();
            lzma_ret rc = lzma_code(&stream, action);
            produce(out.data(), out.size() - stream.avail_out);
            if (rc == LZMA_STREAM_END) {
                ended = true;
                // Bytes after the end are not data the entry can hold.
                return stream.avail_in == 0;
            }
            if (rc == LZMA_MEM_ERROR)
                FailCoder(rc);
            if (rc != LZMA_OK)
                return false;
            // With LZMA_FINISH the loop leaves only on the end or on an error code, so a stream
            // that stops short returns false.
            if (stream.avail_in == 0 && stream.avail_out != 0 && action == LZMA_RUN)
                return true;
        }
    }
};

LzmaEntryDecoder::LzmaEntryDecoder(uint64_t size) : state(new State)
{
    state->size = size;
}

LzmaEntryDecoder::~LzmaEntryDecoder() = default;

bool LzmaEntryDecoder::Add(const uint8_t* data, size_t length,
                           const std::function<void(const uint8_t*, size_t)>& produce)
{
    State& s = *state;
    if (s.damaged)
        return false;
    if (s.ended) {
        // After the end, any further byte damages the entry; empty pieces are harmless.
        s.damaged = length > 0;
        return !s.damaged;
    }
    if (!s.started) {
        // The header may arrive over several pieces: with pieces of 4 and 10 bytes, the first adds
        // 4 header bytes and returns, and the second adds 5 and leaves 5 to decode.
        size_t take = std::min(length, LZMA_ZIP_HEADER_SIZE - s.header.size());
        s.header.insert(s.header.end(), data, data + take);
        data += take;
        length -= take;
        if (s.header.size() < LZMA_ZIP_HEADER_SIZE)
            return true;
        if (!s.Start())
            return !(s.damaged = true);
    }
    if (length > 0 && !s.Run(data, length, LZMA_RUN, produce))
        s.damaged = true;
    return !s.damaged;
}

bool LzmaEntryDecoder::Finish(const std::function<void(const uint8_t*, size_t)>& produce)
{
    State& s = *state;
    // Only a started, unfinished, undamaged stream is flushed. An entry whose header never
    // completed has not started, so Finish returns false for it.
    if (s.started && !s.ended && !s.damaged && !s.Run(nullptr, 0, LZMA_FINISH, produce))
        s.damaged = true;
    return s.ended && !s.damaged;
}
