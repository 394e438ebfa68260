/*
 * Unpacks an entry's stored bytes as they arrive, passing all output to Count for a running CRC
 * and size. The constructor picks an LZMA decoder, a raw zlib inflater, or neither, in which case
 * bytes are counted as stored; Finish reports damage or an unknown method as a message.
 */
#include "archive/data_unpacker.h"

#include <libdeflate.h>
#include <vector>
#include <zlib.h>

#include "archive/lzma_encoding.h"
#include "common/build_failure.h"

namespace {

enum UnpackedMethods : uint16_t { METHOD_STORED = 0, METHOD_DEFLATED = 8, METHOD_LZMA = ZIP_METHOD_LZMA };

const size_t OUT_PIECE = 1 << 20;

}  // namespace

struct DataUnpacker::Inflater {
    z_stream z = {};
    bool ended = false, broken = false;
    std::vector<uint8_t> out = std::vector<uint8_t>(OUT_PIECE);
};

DataUnpacker::DataUnpacker(uint16_t method, uint64_t size) : method_(method)
{
    if (method_ == METHOD_LZMA)
        lzma_.reset(new LzmaEntryDecoder(size));
    if (method_ != METHOD_DEFLATED)
        return;
    inflater_.reset(new Inflater);
    // Window bits of -15 select raw deflate with no zlib header, as ZIP stores it.
    if (inflateInit2(&inflater_->z, -15) != Z_OK)
        Fail("out of memory for the decompressor");
}

DataUnpacker::~DataUnpacker()
{
    if (inflater_)
        inflateEnd(&inflater_->z);
}

bool DataUnpacker::Knows(uint16_t method)
{
    return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_LZMA;
}

void DataUnpacker::Add(const uint8_t* data, size_t length)
{
    if (lzma_) {
        broken_ = broken_ || !lzma_->Add(data, length, [this](const uint8_t* d, size_t n) { Count(d, n); });
        return;
    }
    if (!inflater_) {
        Count(data, length);
        return;
    }
    Inflater& f = *inflater_;
    f.z.next_in = const_cast<uint8_t*>(data);
    f.z.avail_in = static_cast<uInt>(length);
    // Output is drained in 1 MiB pieces until this input is used up, so an entry's output is never
    // held whole.
    while (f.z.avail_in > 0 && !f.ended && !f.broken) {
        f.z.next_out = f.out.data();
        f.z.avail_out = static_cast<uInt>(f.out.size());
        int rc = inflate(&f.z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress could be made, so it is not counted as damage; the
        // loop stops on it instead.
        f.broken = rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
        Count(f.out.data(), f.out.size() - f.z.avail_out);
        f.ended = rc == Z_STREAM_END;
        if (rc == Z_BUF_ERROR)
            break;
    }
}

std::string DataUnpacker::Finish()
{
    // Bytes of an unknown method went to Count unpacked in Add, so the method is reported here
    // instead.
    if (!Knows(method_))
        return "its method cannot be unpacked";
    if (lzma_ && (broken_ || !lzma_->Finish([this](const uint8_t* d, size_t n) { Count(d, n); })))
        return "its LZMA data is damaged";
    // A deflate stream that never reached its end counts as damaged, as truncated data would.
    if (inflater_ && (inflater_->broken || !inflater_->ended))
        return "its deflated data is damaged";
    return "";
}

void DataUnpacker::Count(const uint8_t* data, size_t length)
{
    crc = libdeflate_crc32(crc, data, length);
    produced += length;
}
