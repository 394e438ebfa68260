// libFuzzer target: our LZMA decoder against liblzma on the same entry data
// (the ZIP LZMA header, the properties and the stream). Whatever ours decodes
// liblzma must decode to the same bytes; a refused header or a malformed
// stream must end, with the decoder's memory released.
//
// Input: flags (1 byte: bit 0 the end-marker flag), the entry's declared
// size (3 bytes, the low 20 bits of them: at most 1 MiB), then the entry's data.
#include <lzma.h>

#include "fuzz_world.h"
#include "engine/decoders/lzma_decode.h"
#include "launch/abort_trap.h"

using namespace fuzzworld;

namespace {

bool LiblzmaDecodes(const std::string& entry, uint64_t size, std::vector<uint8_t>* output) {
    if (entry.size() < 9) return false;
    lzma_options_lzma options{};
    unsigned properties = static_cast<uint8_t>(entry[4]);
    if (properties >= 225) return false;
    options.lc = properties % 9;
    options.lp = properties / 9 % 5;
    options.pb = properties / 45;
    options.dict_size = 0;
    for (int i = 0; i < 4; ++i) options.dict_size |= static_cast<uint32_t>(static_cast<uint8_t>(entry[5 + i])) << (8 * i);
    if (options.dict_size < 4096) options.dict_size = 4096;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<uint32_t>(size);
    options.ext_size_high = static_cast<uint32_t>(size >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
    output->assign(size + 1, 0);
    stream.next_in = reinterpret_cast<const uint8_t*>(entry.data()) + 9;
    stream.avail_in = entry.size() - 9;
    stream.next_out = output->data();
    stream.avail_out = output->size();
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    output->resize(stream.total_out);
    lzma_end(&stream);
    return ret == LZMA_STREAM_END;
}

AbortTrap trap;
int outcome;

void Decode(bool marker) {
    outcome = -1;
    TakeExtractionTrap(&trap);
    if (!TRAP_RESUMED(trap)) {
        StartLzmaEntry();
        outcome = DecodeLzma(marker);
    } else {
        ReleaseLzma();
    }
    DisarmExtractionTrap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    bool marker = (in.Byte() & 1) != 0;
    uint32_t declared = (in.Byte() | in.Byte() << 8 | in.Byte() << 16) & 0xFFFFF;
    std::string entry = in.Rest();

    NativeReset();
    static EngineBuffers buffers;
    PrepareEngine(&buffers);
    std::vector<uint8_t> output(declared + IO_UNIT);
    UnzipState& state = unzipState;
    std::strcpy(state.entryPath, "C:\\dest\\entry.bin");
    state.entryHeader.uncompressedSize = declared;
    state.compressedLeft = 0;
    state.memoryMode = true;
    state.inputCursor = reinterpret_cast<const unsigned char*>(entry.data());
    state.inputAvail = static_cast<int32_t>(entry.size());
    state.stageCursor = output.data();
    state.stageCount = 0;
    NativeSetBoxHandler([](const BoxRecord&) { return IDOK; });
    Decode(marker);
    state.memoryMode = false;
    if (state.lzma != nullptr) abort();
    size_t produced = static_cast<size_t>(state.stageCursor - output.data());
    if (produced > declared) abort();
    if (outcome == LZMA_DECODED) {
        if (produced != declared) abort();
        // liblzma takes lc + lp up to 4 only.
        unsigned properties = static_cast<uint8_t>(entry[4]);
        if (properties % 9 + properties / 9 % 5 <= 4) {
            std::vector<uint8_t> reference;
            if (!LiblzmaDecodes(entry, declared, &reference)) abort();
            if (reference.size() != produced || memcmp(reference.data(), output.data(), produced) != 0) abort();
        }
    }
    EndEngineRun();
    return 0;
}
