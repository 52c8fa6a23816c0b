// Whole conversions of the built program: the exact target file and console.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "module_builder.h"
#include "test_support.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, whatever the host's byte order: 500 (0x1F4) goes out as F4 01 00 00.
void put32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// One sample record of 32 bytes: 19 of name, 4 of loop start, 4 of length, the volume and four
// fixed bytes. A name of 19 bytes or more fills its field and leaves no zero at the end. A loop
// start of 0xFFFFFFFF stands for no loop.
void putRecord(Bytes& out, const std::string& name, std::uint32_t loopStart, std::uint32_t length, std::uint8_t volume)
{
    std::string padded = name.substr(0, 19);
    padded.resize(19, '\0');
    putText(out, padded);
    put32(out, loopStart);
    put32(out, length);
    for (std::uint8_t b : {volume, std::uint8_t{0x80}, std::uint8_t{0x08}, std::uint8_t{0x00}, std::uint8_t{0x43}})
        out.push_back(b);
}

// Overwrites a cell that emptyPattern made; nothing checks the range, so row must stay below 64
// and channel below 8. Row 5, channel 1 is cell 41, at byte 123.
void putCell(Bytes& pattern, int row, int channel, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    const std::size_t at = static_cast<std::size_t>(row * 8 + channel) * 3;
    pattern[at] = b0;
    pattern[at + 1] = b1;
    pattern[at + 2] = b2;
}

// 64 rows of 8 channels, 3 bytes a cell: 1536 bytes in which each cell has no note and no command.
Bytes emptyPattern()
{
    Bytes pattern;
    for (int i = 0; i < 512; ++i)
        for (std::uint8_t b : {0xFC, 0x0F, 0x00})
            pattern.push_back(b);
    return pattern;
}

// Two patterns, two samples: one finetuned to 7 with a long name, one with a loop tail.
ModuleBuilder smallModule()
{
    ModuleBuilder module;
    module.title("whole file");
    module.order(0, 0).order(1, 1).order(2, 0);
    TestSample& lead = module.sample(1);
    lead.name = "abcdefghijklmnopqrstuv";   // 22 bytes, 19 kept
    lead.finetune = 7;
    lead.volume = 48;
    lead.data = rampData(600);
    TestSample& pad = module.sample(2);
    pad.name = "pad";
    pad.volume = 64;
    pad.loopStartWords = 100;               // bytes 200 to 500 loop, 500 after it dropped
    pad.loopLengthWords = 150;
    pad.data.resize(1000);
    // Falling values, so that bytes dropped or shifted in the copy show up as a difference.
    for (std::size_t i = 0; i < pad.data.size(); ++i)
        pad.data[i] = static_cast<std::uint8_t>(255 - i % 256);

    module.cell(0, 0, 0, 428, 1);           // note 24, sample index 0
    module.cell(0, 1, 3, 0, 0, 0xC, 32);    // volume 32: N 128
    module.cell(1, 5, 1, 856, 2);           // note 12, sample index 1
    module.cell(1, 31, 2, 0, 0, 0xD, 0);    // pattern 1 ends after row 31
    return module;
}

// Puts the target together by hand, field by field in file order, so each push must stay in its
// place. The header takes 2449 bytes: 17 up to the order list, 256 orders, 128 pattern ends and 64
// records of 32.
Bytes expectedSmallFile()
{
    ModuleBuilder module = smallModule();
    const Bytes lead = referenceResample(rampData(600), 7);
    const Bytes& padSource = module.sample(2).data;
    // The loop ends at word 100 + 150, which is byte 500; the other 500 bytes are not in the
    // target.
    const Bytes pad(padSource.begin(), padSource.begin() + 500);
    const std::uint32_t fileSize = static_cast<std::uint32_t>(2449 + 2 * 1536 + lead.size() + pad.size());

    Bytes file;
    putText(file, "Vorn");
    file.push_back(0);                      // date: not compared
    file.push_back(0);
    file.push_back(0x16);
    file.push_back(0);                      // sizeClass
    put32(file, fileSize);
    putText(file, "Vn08");
    file.push_back(0xFF);
    const Bytes orders = {0, 1, 0};
    file.insert(file.end(), orders.begin(), orders.end());
    file.insert(file.end(), 256 - orders.size(), 0xFF);     // the song ends after its three positions
    // The last row played of each pattern: 63 for a full one, 31 for pattern 1, whose break takes
    // no cell below.
    Bytes breaks(128, 63);
    breaks[1] = 31;
    file.insert(file.end(), breaks.begin(), breaks.end());
    // Volumes are four times the source's: 48 gives 192, while 64 would give 256 and is held at
    // 255.
    putRecord(file, "abcdefghijklmnopqrstuv", 0xFFFFFFFF, static_cast<std::uint32_t>(lead.size()), 192);
    putRecord(file, "pad", 200, 500, 255);
    // The target has 64 records though the source has only 31 samples; the unused ones still carry
    // volume 255.
    for (int s = 3; s <= 64; ++s)
        putRecord(file, "", 0xFFFFFFFF, 0, 255);

    Bytes pattern0 = emptyPattern();
    // The sample index is in the high half of the second byte and the command in the low half, so
    // 0x0F is sample 0 without a command and 0x1F below is sample 1.
    putCell(pattern0, 0, 0, 24 * 4, 0x0F, 0x00);
    putCell(pattern0, 1, 3, 0xFC, 0x0D, 0x80);
    Bytes pattern1 = emptyPattern();
    putCell(pattern1, 5, 1, 12 * 4, 0x1F, 0x00);
    for (const Bytes* part : std::initializer_list<const Bytes*>{&pattern0, &pattern1, &lead, &pad})
        file.insert(file.end(), part->begin(), part->end());
    return file;
}

} // namespace

TEST(WholeFile, SmallModuleConvertsToTheExactFile)
{
    const Converted out = convert(smallModule().bytes(), Runner::program);
    ASSERT_EQ(out.run.status, 0);
    Bytes expected = expectedSmallFile();
    ASSERT_EQ(out.vrn.size(), expected.size());
    EXPECT_EQ(le32(out.vrn, 8), out.vrn.size());
    Bytes actual = out.vrn;
    // The date depends on the day of the run, so it is zeroed here as in the expected file.
    actual[4] = actual[5] = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "first difference at offset " << i;
}

TEST(WholeFile, ConsoleOfAFullRun)
{
    const Converted out = convert(smallModule().bytes(), Runner::program);
    ASSERT_EQ(out.run.status, 0);
    const long lead = static_cast<long>(referenceResample(rampData(600), 7).size());
    std::string expected = "converting 4 channel M.K...\r\n"
                           "\n"
                           "patterns :        1,     1536 bytes\r"
                           "patterns :        2,     3072 bytes\r"
                           "\n";
    // The last argument is the running total of sample bytes written, which the empty samples
    // leave at lead + 500.
    expected += sampleLine(1, lead, -1, lead);
    expected += "\n    WARNING: VORNTRACKER DOESN`T HAVE FINETUNE. PLEASE RESAMPLE.\r\n";
    expected += sampleLine(2, 500, 200, lead + 500);
    expected += "\n    WARNING: UNUSED SAMPLE LOOP TRUCATED BY 500 bytes.\r\n";
    for (int s = 3; s <= 31; ++s)
        expected += sampleLine(s, 0, -1, lead + 500);
    expected += "\nSuccessfully converted.\r\n";
    EXPECT_EQ(out.run.output, expected);
}

// The class comes from the sample bytes alone: with 262143 of them the whole file is already
// beyond 2^18 bytes, yet the class is 0.
TEST(WholeFile, SizeClassCountsQuartersOfAMegabyte)
{
    struct Case {
        std::size_t lastBytes;
        std::uint8_t lastFinetune;
        std::size_t total;
        std::uint8_t sizeClass;
    };
    const Case cases[] = {
        {4, 0, 262144, 1},                  // exactly 2^18
        {2, 8, 262143, 0},                  // 2 bytes at finetune 8 become 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        ModuleBuilder module;
        // 131070 bytes are 65535 words, the most a module's 16-bit length can hold, so it takes a
        // third sample to reach 2^18.
        module.sample(1).data = rampData(131070);
        module.sample(2).data = rampData(131070);
        module.sample(3).data = rampData(c.lastBytes);
        module.sample(3).finetune = c.lastFinetune;
        const Converted out = convert(module.bytes(), Runner::program);
        ASSERT_EQ(out.run.status, 0);
        ASSERT_EQ(out.vrn.size(), 2449 + 1536 + c.total);
        EXPECT_EQ(out.vrn[7], c.sizeClass);
        EXPECT_EQ(le32(out.vrn, 8), out.vrn.size());
    }
}
