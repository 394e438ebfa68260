// libFuzzer target: our Deflate decoder against zlib on the same raw input.
// Whatever ours decodes zlib must decode to the same bytes, and the other way
// round; a malformed stream must end either way.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/decoders/inflate.h"
#include "engine/decoders/inflate_internal.h"
#include "engine/unzip_state.h"

namespace {

// Ample for any expansion of the input (a match of 258 bytes takes 2 bits at
// the least), so neither decoder stops for room.
size_t Capacity(size_t inputSize) { return inputSize * 1100 + 4096; }

struct Zlib {
    bool ok;
    std::string message;
    std::vector<uint8_t> output;
};

// Our window starts as zeros and distances are never checked against the
// output so far, so zlib gets a dictionary of 32768 zeros.
Zlib RunZlib(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> zeros(32768);
    Zlib z;
    z.output.resize(Capacity(size));
    z_stream s;
    memset(&s, 0, sizeof s);
    inflateInit2(&s, -15);
    inflateSetDictionary(&s, zeros.data(), (uInt)zeros.size());
    s.next_in = (Bytef*)data;
    s.avail_in = (uInt)size;
    s.next_out = z.output.data();
    s.avail_out = (uInt)z.output.size();
    z.ok = inflate(&s, Z_FINISH) == Z_STREAM_END;
    z.message = s.msg ? s.msg : "";
    z.output.resize(s.total_out);
    inflateEnd(&s);
    return z;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> window(WINDOW_BUFFER_SIZE);
    memset(window.data(), 0, window.size());
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> output(Capacity(size) + IO_UNIT);
    unzipState.window = window.data();
    // Half the inputs go through the 32-bit fast loop of the product's build.
    inflateNarrowWord = (size & 1) != 0;
    int result = InflateInMemory(input.data(), (uint32_t)input.size(), output.data());
    output.resize((size_t)(unzipState.stageCursor - output.data()));
    if (result < 0 || result > 2) abort();

    Zlib z = RunZlib(data, size);
    if (result == INFLATE_OK) {
        // The one format difference: a code-length repeat with no length
        // before it repeats zeros here, and zlib refuses it.
        if (!z.ok && z.message == "invalid bit length repeat") return 0;
        if (!z.ok || z.output != output) abort();
    } else if (z.ok) {
        abort();
    }
    return 0;
}
