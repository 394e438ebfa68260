#include "archive/archive_layout.h"

#include <algorithm>

#include "common/build_failure.h"

namespace {

struct Position {
    uint16_t volume;
    uint32_t offset;
};

// Records are never cut between volumes: the stub drops what a short read
// of a signature or a local header returned and reads it again from the
// next volume, and it passes over names, extra fields, encryption headers and
// descriptors with reads and seeks that stay on one volume. Only entry data
// (which it refills across the volume end) may be cut.
struct VolumeSink {
    const ArchivePlan* plan;
    std::vector<Bytes> volumes;
    bool entryMustMove = false;

    uint32_t Base(size_t volume) const { return volume == 0 ? plan->firstBase : 0; }
    uint64_t Capacity(size_t volume) const
    {
        if (!plan->spanned)
            return UINT64_MAX;
        return volume == 0 ? plan->firstCapacity : plan->capacity;
    }
    uint64_t Room() const { return Capacity(volumes.size() - 1) - volumes.back().size(); }
    Position Here() const
    {
        return Position{static_cast<uint16_t>(volumes.size() - 1),
                        static_cast<uint32_t>(Base(volumes.size() - 1) + volumes.back().size())};
    }
    void NextVolume()
    {
        if (volumes.size() >= 0xFFFE)
            Fail("the span size is too small: more than 65534 volumes");
        volumes.emplace_back();
    }
};

// The padding after volume 1 of an image is read like the rest of the file:
// there, the volume may end early only where the stub reads a signature next
// (zero words are passed over), never while it is still reading entry data.
bool EndsInsideData(const VolumeSink& sink, bool afterData)
{
    return afterData && sink.plan->firstVolumePadded && sink.volumes.size() == 1 && sink.Room() > 0;
}

Position PlaceWhole(VolumeSink& sink, const uint8_t* data, size_t length, bool afterData = false)
{
    if (length > sink.Room()) {
        if (EndsInsideData(sink, afterData)) {
            sink.entryMustMove = true;
            return sink.Here();
        }
        if (length > sink.plan->capacity)
            Fail("the span size is too small for a record of " + std::to_string(length) + " bytes");
        sink.NextVolume();
    }
    Position at = sink.Here();
    sink.volumes.back().insert(sink.volumes.back().end(), data, data + length);
    return at;
}

void PlaceCuttable(VolumeSink& sink, const uint8_t* data, size_t length)
{
    while (length > 0) {
        if (sink.Room() == 0)
            sink.NextVolume();
        size_t part = static_cast<size_t>(std::min<uint64_t>(length, sink.Room()));
        sink.volumes.back().insert(sink.volumes.back().end(), data, data + part);
        data += part;
        length -= part;
    }
}

Bytes SignedDescriptor(const ZipEntry& e)
{
    Bytes d;
    AppendU32(d, ZIP_SIG_DESCRIPTOR);
    AppendU32(d, e.crc);
    AppendU32(d, e.compressedSize);
    AppendU32(d, e.uncompressedSize);
    return d;
}

// The header, name and extra field travel together with the bytes the stub
// reads or skips without changing volume: the encryption header, a folder's
// data; the descriptor stays with the data's last byte.
Position PlaceEntry(VolumeSink& sink, const ZipArchive& zip, const ZipEntry& e)
{
    const uint8_t* data = zip.input.data() + e.dataOffset;
    size_t withHeader = e.folder ? e.dataSize
                        : e.encrypted ? std::min<size_t>(e.dataSize, ZIP_ENCRYPTION_HEADER_SIZE)
                                      : 0;
    Bytes head = e.localHeader;
    head.insert(head.end(), e.nameAndExtra.begin(), e.nameAndExtra.end());
    head.insert(head.end(), data, data + withHeader);
    size_t rest = e.dataSize - withHeader;
    if (!e.hasDescriptor) {
        Position at = PlaceWhole(sink, head.data(), head.size());
        PlaceCuttable(sink, data + withHeader, rest);
        return at;
    }
    Bytes tail = SignedDescriptor(e);
    if (rest == 0) {
        head.insert(head.end(), tail.begin(), tail.end());
        return PlaceWhole(sink, head.data(), head.size());
    }
    tail.insert(tail.begin(), data[e.dataSize - 1]);
    Position at = PlaceWhole(sink, head.data(), head.size());
    PlaceCuttable(sink, data + withHeader, rest - 1);
    PlaceWhole(sink, tail.data(), tail.size(), true);
    return at;
}

// An entry whose descriptor would leave volume 1 ending inside its data
// starts on volume 2 instead.
Position PlaceEntryWhereItFits(VolumeSink& sink, const ZipArchive& zip, const ZipEntry& e)
{
    size_t volumes = sink.volumes.size(), used = sink.volumes.back().size();
    Position at = PlaceEntry(sink, zip, e);
    if (!sink.entryMustMove)
        return at;
    sink.entryMustMove = false;
    sink.volumes.resize(volumes);
    sink.volumes.back().resize(used);
    sink.NextVolume();
    return PlaceEntry(sink, zip, e);
}

}  // namespace

ArchiveVolumes LayOutArchive(const ZipArchive& zip, const ArchivePlan& plan)
{
    VolumeSink sink{&plan, std::vector<Bytes>(1)};
    if (plan.spanned) {
        Bytes marker;
        AppendU32(marker, ZIP_SIG_DESCRIPTOR);
        PlaceWhole(sink, marker.data(), marker.size());
    }
    std::vector<Position> local;
    for (const ZipEntry& e : zip.entries)
        local.push_back(PlaceEntryWhereItFits(sink, zip, e));

    std::vector<Position> central;
    uint64_t directorySize = 0;
    for (size_t i = 0; i < zip.centralRecords.size(); ++i) {
        Bytes record = zip.centralRecords[i];
        const Position& at = local[zip.entryOfCentral[i]];
        PutU16(&record[34], at.volume);
        PutU32(&record[42], at.offset);
        central.push_back(PlaceWhole(sink, record.data(), record.size()));
        directorySize += record.size();
    }

    Position endAt = PlaceWhole(sink, zip.endRecord.data(), zip.endRecord.size());
    Position directory = central.empty() ? endAt : central.front();
    uint16_t onEndVolume = 0;
    for (const Position& at : central)
        onEndVolume += at.volume == endAt.volume;
    uint8_t* r = &sink.volumes[endAt.volume][endAt.offset - sink.Base(endAt.volume)];
    PutU16(r + 4, endAt.volume);
    PutU16(r + 6, directory.volume);
    PutU16(r + 8, onEndVolume);
    PutU32(r + 12, static_cast<uint32_t>(directorySize));
    PutU32(r + 16, directory.offset);
    if (uint64_t(plan.firstBase) + sink.volumes.front().size() > 0xFFFFFFFF)
        Fail("the image would be larger than 4 GiB");
    return ArchiveVolumes{sink.volumes, endAt.volume, endAt.offset};
}
