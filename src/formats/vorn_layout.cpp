/*
 * Fills a Vorn header and pattern cells with their default bytes, and moves integers to and from
 * little-endian byte arrays. The integer helpers go byte by byte, so neither the host's byte order
 * nor a field's alignment matters to them.
 */
#include "formats/vorn_layout.h"

#include <cstring>

namespace dod2izu {

void writeLittleEndian16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void writeLittleEndian32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t readLittleEndian32(const std::uint8_t* bytes)
{
    // Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

namespace {

void setSampleDefaults(VornSampleInfo& sample)
{
    std::memset(sample.name, 0, sizeof sample.name);
    writeLittleEndian32(sample.loopStart, kNoLoop);
    writeLittleEndian32(sample.length, 0);
    sample.volume = 0xFF;
    const std::uint8_t fixed[4] = {0x80, 0x08, 0x00, 0x43};
    std::memcpy(sample.fixed, fixed, sizeof fixed);
}

} // namespace

void setVornHeaderDefaults(VornHeader& header)
{
    std::memcpy(header.signature, "Vorn", 4);
    writeLittleEndian16(header.date, 0);
    header.infoByte = 0x16;
    header.sizeClass = 0;
    writeLittleEndian32(header.fileSize, 0);
    std::memcpy(header.formatTag, "Vn08", 4);
    header.orderLead = 0xFF;
    // An order list nobody fills ends at its first entry.
    std::memset(header.orders, kVornOrderEnd, sizeof header.orders);
    std::memset(header.breakRows, kDefaultBreakRow, sizeof header.breakRows);
    for (VornSampleInfo& sample : header.samples)
        setSampleDefaults(sample);
}

// Copied whole: one block copy per pattern rather than 512 three-byte stores.
static constexpr VornPattern kEmptyPattern = [] {
    VornPattern pattern{};
    for (VornCell& cell : pattern.cells)
        cell = kEmptyCell;
    return pattern;
}();

void clearVornRows(VornPattern& pattern, std::size_t firstRow)
{
    const std::size_t first = firstRow * kVornChannels;
    // For firstRow 60, first is 480 and 1536 - 480 * 3 = 96 bytes are copied, four rows of 24. A
    // firstRow of 64 copies nothing; a larger one would wrap the unsigned count.
    std::memcpy(pattern.cells + first, kEmptyPattern.cells + first, sizeof pattern - first * sizeof(VornCell));
}

} // namespace dod2izu
