#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

using namespace dod2izu;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes bytesOf(const T& record)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(begin, begin + sizeof record);
}

void append(Bytes& out, std::size_t count, std::uint8_t value) { out.insert(out.end(), count, value); }

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

} // namespace

TEST(ModCellDecoding, SplitsTheFourBytesIntoPeriodSampleEffectAndParameter)
{
    struct Case {
        std::uint8_t bytes[4];
        std::uint16_t period;
        std::uint8_t sample;
        std::uint8_t effect;
        std::uint8_t parameter;
    };
    const Case cases[] = {
        {{0x11, 0xAC, 0x2A, 0x08}, 428, 18, 0xA, 0x08},
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, 0x0, 0x00},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFF, 0xFF, 0xF, 0xFF},
        {{0x0F, 0xFF, 0x10, 0x00}, 0xFFF, 0x01, 0x0, 0x00},  // low sample nibble from byte 2
        {{0xF0, 0x00, 0x0C, 0x40}, 0, 0xF0, 0xC, 0x40},      // high sample nibble from byte 0
        {{0x06, 0xB0, 0x00, 0x37}, 0x6B0, 0, 0x0, 0x37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.bytes[0]} << ' ' << int{c.bytes[1]} << ' '
                                          << int{c.bytes[2]} << ' ' << int{c.bytes[3]});
        const ModCell cell = decodeModCell(c.bytes);
        EXPECT_EQ(cell.period, c.period);
        EXPECT_EQ(cell.sample, c.sample);
        EXPECT_EQ(cell.effect, c.effect);
        EXPECT_EQ(cell.parameter, c.parameter);
    }
}

TEST(ByteOrderHelpers, ReadBigEndianAndWriteLittleEndianWithoutTouchingNeighbours)
{
    const std::uint8_t word[2] = {0x12, 0x34};
    EXPECT_EQ(readBigEndian16(word), 0x1234);
    const std::uint8_t high[2] = {0xFF, 0x01};
    EXPECT_EQ(readBigEndian16(high), 0xFF01);

    std::uint8_t buffer[6];
    std::memset(buffer, 0xAA, sizeof buffer);
    writeLittleEndian16(buffer + 1, 0x1234);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xAA, 0x34, 0x12, 0xAA, 0xAA, 0xAA}));

    std::memset(buffer, 0xAA, sizeof buffer);
    writeLittleEndian32(buffer + 1, 0xDEADBEEF);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xAA, 0xEF, 0xBE, 0xAD, 0xDE, 0xAA}));
    EXPECT_EQ(readLittleEndian32(buffer + 1), 0xDEADBEEFu);

    for (const std::uint32_t value : {0u, 1u, 0x80u, 0x10000u, 0x12345678u, 0xFFFFFFFFu}) {
        writeLittleEndian32(buffer, value);
        EXPECT_EQ(readLittleEndian32(buffer), value);
    }
}

TEST(VornCellEncoding, PacksNoteSampleIndexCommandAndValue)
{
    struct Case {
        std::uint8_t note, sampleIndex, command, value;
        Bytes bytes;
    };
    const Case cases[] = {
        {60, 63, 'O' - 'A', 0xF5, {0xF3, 0xFE, 0xF5}},
        {kNoNote, 0, 'P' - 'A', 0x00, {0xFC, 0x0F, 0x00}},
        {24, 0, 'P' - 'A', 0x00, {0x60, 0x0F, 0x00}},
        {0, 17, 'A' - 'A', 0x10, {0x01, 0x10, 0x10}},
        {12, 32, 'N' - 'A', 0xFF, {0x32, 0x0D, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.note));
        EXPECT_EQ(bytesOf(encodeVornCell(c.note, c.sampleIndex, c.command, c.value)), c.bytes);
    }
    // The header rewrite leaves out exactly the last sample record.
    EXPECT_EQ(kVornHeaderRewriteSize, kVornHeaderSize - sizeof(VornSampleInfo));
}

TEST(VornHeaderDefaults, AreTheExpectedBytes)
{
    Bytes expected;
    append(expected, "Vorn");
    append(expected, 2, 0x00);  // date: left for the caller
    expected.push_back(0x16);
    expected.push_back(0x00);
    append(expected, 4, 0x00);
    append(expected, "Vn08");
    append(expected, 257, 0xFF);
    append(expected, 128, 0x3F);
    for (int record = 0; record < 64; ++record) {
        append(expected, 19, 0x00);
        append(expected, 4, 0xFF);
        append(expected, 4, 0x00);
        expected.insert(expected.end(), {0xFF, 0x80, 0x08, 0x00, 0x43});
    }
    ASSERT_EQ(expected.size(), 2449u);

    // Start from junk, so a field that the defaults skip shows up.
    auto header = std::make_unique<VornHeader>();
    std::memset(header.get(), 0xA5, sizeof *header);
    setVornHeaderDefaults(*header);
    EXPECT_EQ(bytesOf(*header), expected);
}

TEST(VornPatternLayout, AnEmptyPatternIsAllEmptyCells)
{
    Bytes expected;
    for (int cell = 0; cell < 512; ++cell)
        expected.insert(expected.end(), {0xFC, 0x0F, 0x00});

    VornPattern pattern;
    std::memset(&pattern, 0x5A, sizeof pattern);
    clearVornPattern(pattern);
    EXPECT_EQ(bytesOf(pattern), expected);
    EXPECT_EQ(bytesOf(kEmptyCell), (Bytes{0xFC, 0x0F, 0x00}));
}
