/*
 * Checks the byte-level rules of both formats: how module cells and headers are read, how Vorn
 * cells, headers and empty patterns are laid out, and how stored pattern halves are joined. Vorn
 * records are compared as raw bytes with vectors built by hand, so field order and packing are
 * tested along with the values. Several buffers are first filled with junk, which shows up any
 * byte that the tested function leaves alone. The recognition test starts from FifteenSampleHead,
 * which is accepted as it stands, and applies one small change per case.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

using namespace dod2izu;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object's memory as it lies, padding included, so a record that is not packed as
// expected differs in size or content. It suits only plain records that hold no pointers.
template <typename T>
Bytes bytesOf(const T& record)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(begin, begin + sizeof record);
}

void append(Bytes& out, std::size_t count, std::uint8_t value) { out.insert(out.end(), count, value); }

// Adds the characters without a closing zero: "Vorn" adds four bytes.
void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes a cell of a 4-channel pattern, always with effect 0xC and parameter 0x40. Period 428
// (0x1AC) with sample 1 becomes 01 AC 1C 40; sample 16 has its set bit in byte 0 instead. The
// period must fit in 12 bits, or it would spill into the sample's high nibble.
void putCell(std::uint8_t* pattern, std::size_t row, std::size_t channel, std::uint16_t period, std::uint8_t sample)
{
    std::uint8_t* cell = pattern + (row * 4 + channel) * 4;
    cell[0] = static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8));
    cell[1] = static_cast<std::uint8_t>(period);
    cell[2] = static_cast<std::uint8_t>((sample & 0x0F) << 4 | 0xC);
    cell[3] = 0x40;
}

// A well-formed 15-sample header and first pattern, as a tracker saves them.
struct FifteenSampleHead {
    FifteenSampleHeader header{};
    std::uint8_t pattern[1024]{};

    FifteenSampleHead()
    {
        std::memcpy(header.title, "old song", 8);
        for (ModSampleInfo& sample : header.samples) {
            std::memcpy(sample.name, "st-01:bass", 10);
            // Lengths are big-endian pairs, so index 1 is the low byte and the length is 100.
            sample.length[1] = 100;
            sample.volume = 40;
            sample.loopLength[1] = 1;
        }
        // Orders 0 and 1 are played and the remaining orders stay 0, so the highest pattern is 1
        // and the expected pattern count is 2.
        header.songLength = 2;
        header.ignored = 0x78;
        header.orders[1] = 1;
        putCell(pattern, 0, 0, 428, 1);
        // Sample 15 is the highest number such a module can use, so the unchanged pattern already
        // touches that limit.
        putCell(pattern, 5, 2, 214, 15);
    }
};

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
    // The sample number is split over two bytes. In the first case 0x11 gives the high nibble 1
    // and 0x2A the low nibble 2, so the sample is 0x12, or 18. The period is the low nibble of
    // 0x11 followed by 0xAC, 0x1AC or 428, and the effect is the low nibble of 0x2A.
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
    // A first byte with its top bit set shows whether the value is widened without a sign.
    const std::uint8_t high[2] = {0xFF, 0x01};
    EXPECT_EQ(readBigEndian16(high), 0xFF01);

    std::uint8_t buffer[6];
    std::memset(buffer, 0xAA, sizeof buffer);
    // Writing at offset 1 leaves a guard byte in front and others behind, and does not rely on the
    // address being aligned.
    writeLittleEndian16(buffer + 1, 0x1234);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xAA, 0x34, 0x12, 0xAA, 0xAA, 0xAA}));

    std::memset(buffer, 0xAA, sizeof buffer);
    writeLittleEndian32(buffer + 1, 0xDEADBEEF);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xAA, 0xEF, 0xBE, 0xAD, 0xDE, 0xAA}));
    EXPECT_EQ(readLittleEndian32(buffer + 1), 0xDEADBEEFu);

    // The values include zero, single bits in the first three bytes, and all bits set, so a lost
    // or swapped byte shows up in the round trip.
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
    // The note takes the upper six bits of byte 0, the sample index is split between the lower two
    // bits of byte 0 and the upper nibble of byte 1, and the command fills the lower nibble. For
    // note 60, sample 63 and command 14: 60 * 4 + 3 is 0xF3, then 15 * 16 + 14 is 0xFE. kNoNote
    // fills its six bits with ones, hence 0xFC.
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
    // Each sample record is 19 + 4 + 4 + 5 = 32 bytes.
    for (int record = 0; record < 64; ++record) {
        append(expected, 19, 0x00);
        append(expected, 4, 0xFF);
        append(expected, 4, 0x00);
        expected.insert(expected.end(), {0xFF, 0x80, 0x08, 0x00, 0x43});
    }
    // Checks the hand-built bytes themselves before they are used: 16 up to and including "Vn08",
    // 257 orders, 128 bytes of 0x3F and 64 * 32 for the samples make 2449.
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
    // 64 rows of 8 channels make 512 cells, each with no note, sample index 0, command P and value
    // 0.
    for (int cell = 0; cell < 512; ++cell)
        expected.insert(expected.end(), {0xFC, 0x0F, 0x00});

    VornPattern pattern;
    // With junk in place first, a cell that clearVornRows passes over cannot look empty by chance.
    std::memset(&pattern, 0x5A, sizeof pattern);
    clearVornRows(pattern, 0);
    EXPECT_EQ(bytesOf(pattern), expected);
    EXPECT_EQ(bytesOf(kEmptyCell), (Bytes{0xFC, 0x0F, 0x00}));
}

TEST(FifteenSampleRecognition, AcceptsWellFormedHeadersAndRefusesAnythingJustOutside)
{
    using Change = std::function<void(FifteenSampleHead&)>;
    struct Case {
        const char* what;
        Change change;
        bool accepted;
    };
    // The cases stand in pairs on both sides of a limit, such as volume 64 and 65 or song length
    // 128 and 129. Names and the title follow different rules: a name may begin with any byte and
    // hold anything after a CR, while the title may not. Period 427 lies between the accepted
    // limits 113 and 856 but is refused, so being in range is not enough. Sample 16 is refused
    // even in a cell without a note.
    const Case cases[] = {
        {"as saved", [](FifteenSampleHead&) {}, true},
        {"volumes 0 and 64", [](FifteenSampleHead& h) { h.header.samples[0].volume = 0; h.header.samples[14].volume = 64; }, true},
        {"volume 65", [](FifteenSampleHead& h) { h.header.samples[14].volume = 65; }, false},
        {"finetune 1", [](FifteenSampleHead& h) { h.header.samples[7].finetune = 1; }, false},
        {"finetune byte 0x10", [](FifteenSampleHead& h) { h.header.samples[7].finetune = 0x10; }, false},
        {"song length 1", [](FifteenSampleHead& h) { h.header.songLength = 1; }, true},
        {"song length 128", [](FifteenSampleHead& h) { h.header.songLength = 128; }, true},
        {"song length 0", [](FifteenSampleHead& h) { h.header.songLength = 0; }, false},
        {"song length 129", [](FifteenSampleHead& h) { h.header.songLength = 129; }, false},
        {"any byte at 471", [](FifteenSampleHead& h) { h.header.ignored = 0xFF; }, true},
        {"order 63 past the song", [](FifteenSampleHead& h) { h.header.orders[127] = 63; }, true},
        {"order 64 past the song", [](FifteenSampleHead& h) { h.header.orders[127] = 64; }, false},
        {"order 255", [](FifteenSampleHead& h) { h.header.orders[0] = 255; }, false},
        {"names of every printable character",
         [](FifteenSampleHead& h) {
             // The title runs up from 0x20 to 0x33 and the name below runs down from 0x7E to 0x69,
             // so both ends of the accepted range occur. The bytes just outside, 0x1F and 0x7F,
             // have cases of their own.
             for (std::size_t i = 0; i < 20; ++i)
                 h.header.title[i] = static_cast<std::uint8_t>(' ' + i);
             for (std::size_t i = 0; i < 22; ++i)
                 h.header.samples[3].name[i] = static_cast<std::uint8_t>('~' - i);
         },
         true},
        {"names of zeros", [](FifteenSampleHead& h) { std::memset(h.header.samples[2].name, 0, 22); std::memset(h.header.title, 0, 20); }, true},
        {"title byte 0x1F", [](FifteenSampleHead& h) { h.header.title[19] = 0x1F; }, false},
        {"title byte 0x7F", [](FifteenSampleHead& h) { h.header.title[0] = 0x7F; }, false},
        {"name byte 0x80", [](FifteenSampleHead& h) { h.header.samples[14].name[21] = 0x80; }, false},
        {"name byte 0x0A", [](FifteenSampleHead& h) { h.header.samples[0].name[4] = 0x0A; }, false},
        // The bytes that real files hold.
        {"any first byte of a name", [](FifteenSampleHead& h) { h.header.samples[0].name[0] = 0x01; h.header.samples[14].name[0] = 0xFF; }, true},
        {"anything after a name's CR",
         [](FifteenSampleHead& h) { std::memcpy(h.header.samples[4].name + 10, "\r\x01\xFF\x7F", 4); h.header.samples[4].name[21] = 0x80; }, true},
        {"a CR first, anything after it", [](FifteenSampleHead& h) { std::memcpy(h.header.samples[4].name, "\r\x01", 2); }, true},
        {"a byte before a name's CR", [](FifteenSampleHead& h) { std::memcpy(h.header.samples[4].name + 9, "\x01\r", 2); }, false},
        {"backspace and shift-out in names and title",
         [](FifteenSampleHead& h) { h.header.samples[6].name[3] = 0x08; h.header.samples[6].name[21] = 0x0E; std::memcpy(h.header.title + 8, "\x08\x0E", 2); }, true},
        {"title SONG 0x13 0x88", [](FifteenSampleHead& h) { std::memcpy(h.header.title, "SONG\x13\x88 of a game", 16); }, true},
        {"title SONG 0x13 0x88 and then 0x01", [](FifteenSampleHead& h) { std::memcpy(h.header.title, "SONG\x13\x88\x01", 7); }, false},
        {"title Song 0x13 0x88", [](FifteenSampleHead& h) { std::memcpy(h.header.title, "Song\x13\x88", 6); }, false},
        {"title byte 0x13 elsewhere", [](FifteenSampleHead& h) { h.header.title[4] = 0x13; }, false},
        {"title's first byte 0x01", [](FifteenSampleHead& h) { h.header.title[0] = 0x01; }, false},
        {"anything after a CR of the title", [](FifteenSampleHead& h) { std::memcpy(h.header.title + 8, "\r\x01", 2); }, false},
        {"periods 856 and 113 of sample 15",
         [](FifteenSampleHead& h) { putCell(h.pattern, 63, 3, 856, 15); putCell(h.pattern, 62, 3, 113, 15); }, true},
        {"sample 15 without a note", [](FifteenSampleHead& h) { putCell(h.pattern, 9, 1, 0, 15); }, true},
        {"sample 16", [](FifteenSampleHead& h) { putCell(h.pattern, 63, 3, 428, 16); }, false},
        {"sample 16 without a note", [](FifteenSampleHead& h) { putCell(h.pattern, 30, 0, 0, 16); }, false},
        {"period 857", [](FifteenSampleHead& h) { putCell(h.pattern, 63, 3, 857, 1); }, false},
        {"period 112", [](FifteenSampleHead& h) { putCell(h.pattern, 0, 1, 112, 1); }, false},
        {"period 1712, below ProTracker's notes", [](FifteenSampleHead& h) { putCell(h.pattern, 1, 1, 1712, 1); }, false},
        {"period 56, above them", [](FifteenSampleHead& h) { putCell(h.pattern, 1, 1, 56, 1); }, false},
        {"period 427", [](FifteenSampleHead& h) { putCell(h.pattern, 1, 1, 427, 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new head for each case keeps one change from reaching the next, so a refusal is owed
        // to that change alone.
        FifteenSampleHead head;
        c.change(head);
        const ModLayout layout = probeFifteenSampleLayout(head.header, head.pattern);
        EXPECT_EQ(layout.kind, c.accepted ? ModKind::fifteenSample : ModKind::notRecognised);
        // The other layout fields are checked only for accepted heads; for a refused one the kind
        // is all that counts.
        if (c.accepted) {
            EXPECT_EQ(layout.channels, 4u);
            // The header is 20 bytes of title, 15 samples of 30 bytes, the song length, the
            // ignored byte and 128 orders: 600 in all.
            EXPECT_EQ(layout.patternStart, 600u);
            EXPECT_EQ(layout.patternSize, 1024u);
            // The count is the highest order plus one, taken over all 128 orders and not just
            // those within the song. Order 63 in the last place gives 64, and song length 1 still
            // gives 2 because orders[1] is 1.
            EXPECT_EQ(layout.patternCount, head.header.orders[127] == 63 ? 64u : 2u);
        }
    }
}

TEST(PairedHalves, JoinIntoRowsOfEightChannels)
{
    // Each stored cell tells its half, row and channel.
    Bytes stored;
    for (std::uint8_t half = 0; half < 2; ++half)
        for (std::uint8_t row = 0; row < 64; ++row)
            for (std::uint8_t channel = 0; channel < 4; ++channel)
                stored.insert(stored.end(), {half, row, channel, 0x5A});
    std::uint8_t pattern[2048]{};
    // Junk other than the stored 0x5A shows any cell that the join does not write.
    std::memset(pattern, 0xAA, sizeof pattern);
    joinPatternHalves(stored, pattern);
    for (std::size_t row = 0; row < 64; ++row) {
        for (std::size_t channel = 0; channel < 8; ++channel) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " channel " << channel);
            // The first half supplies channels 0 to 3 and the second channels 4 to 7. Row 2,
            // channel 5 comes from 1024 + 32 + 4 = 1060 and lands at (16 + 5) * 4 = 84.
            const std::size_t from = channel / 4 * 1024 + row * 16 + channel % 4 * 4;
            EXPECT_EQ(Bytes(pattern + (row * 8 + channel) * 4, pattern + (row * 8 + channel + 1) * 4),
                      Bytes(stored.begin() + static_cast<std::ptrdiff_t>(from), stored.begin() + static_cast<std::ptrdiff_t>(from + 4)));
        }
    }

    // A source that ends inside the second half: the rest is empty.
    joinPatternHalves(std::span(stored).first(1024 + 16 * 3 + 6), pattern);
    // The source ends 54 bytes into the second half, which is three whole rows and six bytes of
    // the fourth. The pattern still holds the cells of the first join, so the zeros expected here
    // must have been written by the second.
    for (std::size_t row = 0; row < 64; ++row) {
        const std::uint8_t* second = pattern + row * 32 + 16;
        // Row 3 keeps one cell and half of the next, so the cut falls by bytes and not by whole
        // cells.
        const std::size_t kept = row < 3 ? 16 : row == 3 ? 6 : 0;
        EXPECT_EQ(Bytes(second + kept, second + 16), Bytes(16 - kept, 0)) << "row " << row;
        EXPECT_EQ(Bytes(second, second + kept), Bytes(stored.begin() + static_cast<std::ptrdiff_t>(1024 + row * 16),
                                                      stored.begin() + static_cast<std::ptrdiff_t>(1024 + row * 16 + kept)));
    }
}
