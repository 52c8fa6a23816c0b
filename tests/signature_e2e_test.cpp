// Module tags end to end: the recognition line, the source pattern size and the channels widened to eight.
#include <gtest/gtest.h>

#include <array>

#include "module_builder.h"
#include "test_support.h"

namespace {

constexpr std::size_t kHeaderSize = 2449;
constexpr std::size_t kPatternSize = 1536;
constexpr std::array<std::uint8_t, 3> kEmptyCell = {0xFC, 0x0F, 0x00};
constexpr std::array<std::uint8_t, 3> kNoteCell = {0x60, 0x0F, 0x00};     // period 428, sample 1

// Two patterns, one note in the very last source cell, and a sample after them:
// a wrong pattern size moves the note and the sample data.
std::vector<std::uint8_t> taggedModule(const std::string& tag, int channels)
{
    ModuleBuilder module(tag, channels);
    module.order(0, 0).order(1, 1);
    module.pattern(1);
    module.cell(1, 63, channels - 1, 428, 1);
    module.sample(1).data = rampData(100);
    return module.bytes();
}

RunResult convert(const TempDir& dir, const std::vector<std::uint8_t>& source)
{
    writeFile(dir.file("song.MOD"), source);
    RunOptions options;
    options.directory = dir.path().string();
    return runProgram({"song"}, options);
}

} // namespace

TEST(Signatures, RecognisedTagsConvertWithTheirChannelCount)
{
    struct Case {
        std::string tag;
        int channels;
        std::string line;
    };
    const Case cases[] = {
        {"M.K.", 4, "converting 4 channel M.K..."},
        {"8CHN", 8, "converting 8 channel 8CHN..."},
        {"M!K!", 4, "converting 4 channel M!K!..."},
        {"FLT4", 4, "converting 4 channel FLT4..."},
        {"4CHN", 4, "converting 4 channel 4CHN..."},
        {"1CHN", 1, "converting 1 channel 1CHN..."},
        {"2CHN", 2, "converting 2 channel 2CHN..."},
        {"6CHN", 6, "converting 6 channel 6CHN..."},
        {"CD61", 6, "converting 6 channel CD61..."},
        {"CD81", 8, "converting 8 channel CD81..."},
        {"OKTA", 8, "converting 8 channel OKTA..."},
        {"OCTA", 8, "converting 8 channel OCTA..."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::vector<std::uint8_t> source = taggedModule(c.tag, c.channels);
        ASSERT_EQ(source.size(), 1084u + 2u * c.channels * 256u + 100u) << c.tag;
        const RunResult run = convert(dir, source);
        EXPECT_EQ(run.status, 0) << c.tag;
        EXPECT_EQ(run.output.rfind(c.line + "\r\n", 0), 0u) << c.tag << ": " << run.output;
        EXPECT_NE(run.output.find("patterns :        2,     3072 bytes\r"), std::string::npos) << c.tag;

        const std::vector<std::uint8_t> target = readFile(dir.file("song.VRN"));
        ASSERT_EQ(target.size(), kHeaderSize + 2 * kPatternSize + 100) << c.tag;
        const std::vector<std::uint8_t> sampleData(target.end() - 100, target.end());
        EXPECT_EQ(sampleData, rampData(100)) << c.tag;
        for (int pattern = 0; pattern < 2; ++pattern) {
            for (int row = 0; row < 64; ++row) {
                for (int channel = 0; channel < 8; ++channel) {
                    const std::size_t at = kHeaderSize + pattern * kPatternSize + (row * 8 + channel) * 3;
                    const std::array<std::uint8_t, 3> cell = {target[at], target[at + 1], target[at + 2]};
                    const bool note = pattern == 1 && row == 63 && channel == c.channels - 1;
                    EXPECT_EQ(cell, note ? kNoteCell : kEmptyCell)
                        << c.tag << " pattern " << pattern << " row " << row << " channel " << channel;
                }
            }
        }
    }
}

TEST(Signatures, OtherTagsAreNotRecognised)
{
    for (const std::string tag : {"FLT8", "10CH", "16CN", "m.k.", "8chn", "9CHN", "0CHN", "M.K ", "CHN4"}) {
        TempDir dir;
        const RunResult run = convert(dir, taggedModule(tag, 4));
        EXPECT_EQ(run.status, 1) << tag;
        EXPECT_EQ(run.output, "Not an regonised MOD module.\r\n") << tag;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.MOD"}) << tag;
    }
}
