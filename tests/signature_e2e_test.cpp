// Module tags and layouts end to end: the recognition line, the source pattern
// size and the channels widened to eight; the layouts that convert as another
// module holding the same song, checked against libxmp; the refusals.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "module_builder.h"
#include "same_song.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 2449;
constexpr std::size_t kPatternSize = 1536;
constexpr std::array<std::uint8_t, 3> kEmptyCell = {0xFC, 0x0F, 0x00};
constexpr std::array<std::uint8_t, 3> kNoteCell = {0x60, 0x0F, 0x00};     // period 428, sample 1

// Two patterns, one note in the very last source cell, and a sample after them:
// a wrong pattern size moves the note and the sample data.
Bytes taggedModule(const std::string& tag, int channels)
{
    ModuleBuilder module(tag, channels);
    module.order(0, 0).order(1, 1);
    module.pattern(1);
    module.cell(1, 63, channels - 1, 428, 1);
    module.sample(1).data = rampData(100);
    return module.bytes();
}

RunResult convert(const TempDir& dir, const Bytes& source)
{
    writeFile(dir.file("song.MOD"), source);
    RunOptions options;
    options.directory = dir.path().string();
    return runProgram({"song"}, options);
}

// A song that every layout below can hold: samples 1 to 15 without finetune,
// ProTracker's periods, a break, a speed, a jump, a looped sample with a tail.
// No effect is 1 or 2: libxmp would take a 15-sample module of those alone
// for the very first tracker's, whose effects differ. Nor 7, 9 or E, which
// libxmp drops from M&K!, N.T., FLT and EXO modules, as their trackers had
// none. The loop starts at 0, where libxmp, which reads a 15-sample loop start
// in bytes, agrees.
ModuleBuilder song(const std::string& tag, int channels)
{
    static constexpr std::uint16_t kPeriods[] = {856, 678, 508, 381, 285, 214, 160, 113};
    ModuleBuilder module(tag, channels);
    module.title("layouts");
    module.order(0, 0).order(1, 2).order(2, 1).order(3, 2).order(4, 3);
    for (int c = 0; c < channels; ++c) {
        module.cell(0, 3 * c, c, kPeriods[c], static_cast<std::uint8_t>(1 + c), 0xC, static_cast<std::uint8_t>(0x10 + c));
        module.cell(3, 63 - c, c, kPeriods[7 - c], static_cast<std::uint8_t>(15 - c), 0x4, 0x37);
    }
    module.cell(0, 30, 0, 856, 15, 0xA, 0x0F);            // the cell where a 31-sample module has its tag
    module.cell(1, 10, channels - 1, 113, 3, 0xF, 0x03);
    module.cell(1, 20, 0, 0, 0, 0xD, 0x00);
    module.cell(2, 5, 1, 428, 0, 0x3, 0x20);
    module.cell(2, 40, channels - 1, 0, 0, 0xB, 0x04);
    module.sample(1).data = rampData(300);
    module.sample(1).name = "ramp ~ 1";
    module.sample(2).data = rampData(64);
    module.sample(2).volume = 0;
    module.sample(3).data = rampData(400);
    module.sample(3).loopLengthWords = 50;
    module.sample(15).data = rampData(120);
    module.sample(15).volume = 20;
    return module;
}

// A 15-sample module at the edges of what the recognition accepts, as far as
// libxmp loads it: not a song length of 128.
ModuleBuilder fifteenSampleEdges()
{
    ModuleBuilder module = song("M.K.", 4);
    module.songLength(127);
    module.order(126, 63);
    module.title(" !~ 20 characters ~!");
    module.sample(1).volume = 64;
    module.sample(4).name = std::string(22, '~');
    module.sample(4).data = rampData(2);
    module.sample(4).volume = 0;
    for (int row = 0; row < 64; ++row)
        module.cell(0, row, 3, row % 2 == 0 ? 856 : 113, 15, 0xF, 0x1F);
    return module;
}

// The song as a WOW module holds it: 8 channels under M.K., and every sample
// at finetune 0 and volume 64, as the tool that made them saved them.
ModuleBuilder wowSong(const std::string& tag)
{
    ModuleBuilder module = song(tag, 8);
    module.sample(2).volume = 64;
    module.sample(15).volume = 64;
    return module;
}

// Names as real 15-sample files hold them. libxmp 4.5 takes a name's first
// byte and backspaces, but neither a CR, shift-out nor the title "SONG" 0x13 0x88.
ModuleBuilder namedAsReadable()
{
    ModuleBuilder module = song("M.K.", 4);
    module.title("old\x08song");
    module.sample(1).name = "\x01ramp\x08 1";
    module.sample(15).name = "\xFFlast";
    return module;
}

ModuleBuilder namedAsReal()
{
    ModuleBuilder module = namedAsReadable();
    module.title("SONG\x13\x88 shift\x0E out");
    module.sample(2).name = "st-02\r\x01\xFF\x0A";
    module.sample(3).name = "\x0E shift out \x0E";
    return module;
}

struct LayoutCase {
    const char* name;
    Bytes source;
    Bytes equivalent;
    std::string line;
    int instruments;                   // as libxmp loads the source
    // What libxmp compares, when not the two above.
    Bytes libxmpSource{};
    Bytes libxmpEquivalent{};
    bool libxmpReads = true;           // whether the installed libxmp loads the source
};

Bytes withByteMore(Bytes bytes)
{
    bytes.push_back(0x5A);
    return bytes;
}

std::vector<LayoutCase> layoutCases()
{
    const ModuleBuilder four = song("M.K.", 4);
    const ModuleBuilder eight = song("8CHN", 8);
    const std::string fifteen = "converting 4 channel 15-sample module...";
    // Cut inside the data of sample 3.
    Bytes cut = four.fifteenSampleBytes(0x78);
    Bytes cutEquivalent = four.bytes();
    cut.resize(cut.size() - 150);
    cutEquivalent.resize(cutEquivalent.size() - 150);
    ModuleBuilder oneEntry = song("M.K.", 4);
    oneEntry.songLength(1);
    std::vector<LayoutCase> cases = {
        {"15 samples", four.fifteenSampleBytes(), four.bytes(), fifteen, 15},
        // The byte at 471 is read as nothing.
        {"15 samples, byte 471 set", four.fifteenSampleBytes(0x78), four.bytes(), fifteen, 15},
        {"15 samples at the edges", fifteenSampleEdges().fifteenSampleBytes(0xFF), fifteenSampleEdges().bytes(), fifteen, 15},
        {"15 samples, one entry", oneEntry.fifteenSampleBytes(), oneEntry.bytes(), fifteen, 15},
        // libxmp loads no 15-sample module with data missing, so it checks the whole file.
        {"15 samples, data cut short", cut, cutEquivalent, fifteen, 15, four.fifteenSampleBytes(0x78), four.bytes()},
        {"15 samples, names of real files that libxmp reads", namedAsReadable().fifteenSampleBytes(),
         namedAsReadable().bytes(), fifteen, 15},
        {"15 samples, names of real files", namedAsReal().fifteenSampleBytes(), namedAsReal().bytes(), fifteen, 15, {}, {},
         false},
        {"WOW", wowSong("M.K.").bytes(), wowSong("8CHN").bytes(), "converting 8 channel WOW module...", 31},
        // One real WOW file has a byte more than its data.
        {"WOW, a byte more", withByteMore(wowSong("M.K.").bytes()), wowSong("8CHN").bytes(),
         "converting 8 channel WOW module...", 31},
        {"FLT8", eight.pairedHalvesBytes("FLT8"), eight.bytes(), "converting 8 channel FLT8...", 31},
        {"FLT8, odd entries", eight.pairedHalvesBytes("FLT8", true), eight.bytes(), "converting 8 channel FLT8...", 31},
        {"EXO8", eight.pairedHalvesBytes("EXO8"), eight.bytes(), "converting 8 channel EXO8...", 31},
    };
    for (const auto& [tag, line] : {std::pair{"M&K!", "converting 4 channel M&K!..."},
                                    std::pair{"N.T.", "converting 4 channel N.T..."},
                                    std::pair{"NSMS", "converting 4 channel NSMS..."},
                                    std::pair{"EXO4", "converting 4 channel EXO4..."}})
        cases.push_back({tag, song(tag, 4).bytes(), four.bytes(), line, 31});
    return cases;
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
        {"M&K!", 4, "converting 4 channel M&K!..."},
        {"N.T.", 4, "converting 4 channel N.T..."},
        {"NSMS", 4, "converting 4 channel NSMS..."},
        {"FLT4", 4, "converting 4 channel FLT4..."},
        {"EXO4", 4, "converting 4 channel EXO4..."},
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
        const Bytes source = taggedModule(c.tag, c.channels);
        ASSERT_EQ(source.size(), 1084u + 2u * c.channels * 256u + 100u) << c.tag;
        const RunResult run = convert(dir, source);
        EXPECT_EQ(run.status, 0) << c.tag;
        EXPECT_EQ(run.output.rfind(c.line + "\r\n", 0), 0u) << c.tag << ": " << run.output;
        EXPECT_NE(run.output.find("patterns :        2,     3072 bytes\r"), std::string::npos) << c.tag;

        const Bytes target = readFile(dir.file("song.VRN"));
        ASSERT_EQ(target.size(), kHeaderSize + 2 * kPatternSize + 100) << c.tag;
        const Bytes sampleData(target.end() - 100, target.end());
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
    for (const std::string tag : {"16CN", "m.k.", "8chn", "flt8", "0CHN", "33CH", "09CH", "M.K ", "CHN4", "EXO6"}) {
        TempDir dir;
        const RunResult run = convert(dir, taggedModule(tag, 4));
        EXPECT_EQ(run.status, 1) << tag;
        EXPECT_EQ(run.output, "Not an regonised MOD module.\r\n") << tag;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.MOD"}) << tag;
    }
}

TEST(ModuleLayouts, ConvertAsTheModuleHoldingTheSameSong)
{
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        expectConvertsAs(c.source, c.equivalent, c.line);
#ifdef DOD2IZU_HAVE_LIBXMP
        const bool apart = !c.libxmpSource.empty();
        if (c.libxmpReads)
            expectTheSameSongInLibxmp(apart ? c.libxmpSource : c.source, apart ? c.libxmpEquivalent : c.equivalent,
                                      c.instruments);
#endif
    }
}

TEST(ModuleLayouts, PairedHalvesPlayTheChannelsOfBoth)
{
    // Pattern 0 stored as halves 0 and 1: a note in each half, on the same row.
    ModuleBuilder module("8CHN", 8);
    module.cell(0, 7, 2, 428, 1).cell(0, 7, 5, 214, 2);
    module.sample(1).data = rampData(10);
    const dod2izu::Result out = convertOn(module.pairedHalvesBytes("FLT8"), false);
    ASSERT_TRUE(out.converted);
    ASSERT_EQ(out.module.size(), kHeaderSize + kPatternSize + 10);
    // Row 7 starts at byte 168 (rows of 8 cells of 3 bytes): channel 3 at byte 6 of it, 6 at 15.
    const std::uint8_t* row = &out.module[kHeaderSize + 168];
    EXPECT_EQ(row[6], 24 * 4);                         // note 24: period 428
    EXPECT_EQ(row[15], 36 * 4);                        // note 36: period 214
    EXPECT_EQ(row[16] >> 4, 1);                        // with sample 2
}

TEST(ModuleLayouts, WiderModulesAreRefusedForTheirChannels)
{
    for (const auto& [tag, channels] : {std::pair{"9CHN", 9}, std::pair{"10CH", 10}, std::pair{"16CH", 16},
                                        std::pair{"24CH", 24}, std::pair{"32CH", 32}}) {
        SCOPED_TRACE(tag);
        const std::string line = std::to_string(channels) + " channel " + tag +
                                 " module: more channels than the 8 Vorn holds.";
        const Bytes source = taggedModule(tag, channels);
        TempDir dir;
        const RunResult run = convert(dir, source);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, line + "\r\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.MOD"});

        const dod2izu::Result library = dod2izu::convert(source);
        EXPECT_FALSE(library.converted);
        EXPECT_TRUE(library.module.empty());
        EXPECT_EQ(library.console, line + "\r\n");
#ifdef DOD2IZU_HAVE_LIBXMP
        // A module all the same, of that many channels.
        const std::optional<LibxmpSong> loaded = libxmpSong(source);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->channels, channels);
#endif
    }

    TempDir dir;
    writeFile(dir.file("wide.MOD"), taggedModule("24CH", 24));
    writeFile(dir.file("song.MOD"), taggedModule("M.K.", 4));
    RunOptions options;
    options.directory = dir.path().string();
    const std::string line = "24 channel 24CH module: more channels than the 8 Vorn holds.";
    const RunResult quiet = runProgram({"-q", "wide", "song"}, options);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errors, "DOD2IZU: wide: " + line + "\n");
    const RunResult batch = runProgram({"wide", "song"}, options);
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.output.rfind("==> wide <==\r\n" + line + "\r\n\r\n==> song <==\r\n", 0), 0u) << batch.output;
    EXPECT_NE(batch.output.find("\r\n1 converted, 0 skipped, 1 failed.\r\n"), std::string::npos) << batch.output;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"song.MOD", "song.VRN", "wide.MOD"}));
}

// Files of a collection that are no module: none may convert as a 15-sample one.
TEST(ModuleLayouts, FilesThatAreNoModuleStayUnrecognised)
{
    std::vector<std::pair<std::string, Bytes>> files;
    std::mt19937 random(16);   // NOLINT(cert-msc32-c,cert-msc51-cpp): the same files every run
    for (const std::size_t size : {1624u, 1700u, 4096u, 70000u}) {
        for (int i = 0; i < 8; ++i) {
            Bytes bytes(size);
            for (std::uint8_t& b : bytes)
                b = static_cast<std::uint8_t>(random());
            files.emplace_back("random " + std::to_string(size), bytes);
        }
    }
    std::string prose;
    while (prose.size() < 5000)
        prose += "The oldest modules have fifteen samples and no tag; 1 2 3 4 5 6 7 8 9 0.\n";
    std::string digits;
    while (digits.size() < 3000)
        digits += "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ";
    for (const std::string& text : {prose, digits})
        files.emplace_back("text", Bytes(text.begin(), text.end()));
    for (const std::size_t size : {0u, 1u, 600u, 1084u, 1624u, 4096u, 100000u})
        files.emplace_back("zeros " + std::to_string(size), Bytes(size, 0));
    const Bytes fifteen = song("M.K.", 4).fifteenSampleBytes();
    for (const std::size_t size : {0u, 1u, 470u, 599u, 600u, 1083u, 1084u, 1623u})
        files.emplace_back("15 samples cut to " + std::to_string(size), Bytes(fifteen.begin(), fifteen.begin() + static_cast<std::ptrdiff_t>(size)));

    // Headers of other formats, with zeros after them: the easiest rest to pass.
    auto headed = [](std::initializer_list<std::pair<std::size_t, std::string>> fields) {
        Bytes bytes(4096, 0);
        for (const auto& [at, text] : fields)
            std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    using namespace std::string_literals;
    files.emplace_back("XM", headed({{0, "Extended Module: "}, {17, "a song"}, {37, "\x1A" "FastTracker v2.00   \x04\x01\x14\x01"s},
                                     {64, "\x03\x00\x00\x00\x08\x00\x02\x00\x01\x00\x01\x00\x06\x00\x7D\x00"s}}));
    files.emplace_back("S3M", headed({{0, "a song"}, {28, "\x1A\x10"}, {32, "\x03\x00\x01\x00\x01\x00"s}, {44, "SCRM@\x06\x7D\xB0"}}));
    files.emplace_back("IT", headed({{0, "IMPM"}, {4, "a song"}, {30, "\x04\x10\x03\x00\x00\x00\x01\x00\x01\x00\x14\x02\x14\x02\x09\x00\x06\x00\x80\x30\x06\x7D\x80\x00"s}}));
    files.emplace_back("gzip", headed({{0, "\x1F\x8B\x08\x08\x00\x00\x00\x00\x00\x03song.mod"s}}));
    Bytes gzip = files.back().second;
    for (std::size_t at = 18; at < gzip.size(); ++at)
        gzip[at] = static_cast<std::uint8_t>(random());
    files.emplace_back("gzip with its stream", gzip);
    files.emplace_back("a Vorn module", convertOn(song("M.K.", 4).bytes(), false).module);

    // 31-sample modules with tags the tool does not know, among them one whose
    // records 16 to 20 would pass for a 15-sample header.
    for (const std::string tag : {"M.K ", "m.k.", "FLT9", "33CH", "16CN", "CHN4", "\x7F\x7F\x7F\x7F"})
        files.emplace_back("tag " + tag, song(tag, 4).bytes());
    ModuleBuilder lookalike("XXXX", 4);
    for (int s = 16; s <= 31; ++s) {
        lookalike.sample(s).volume = 0;
        lookalike.sample(s).loopLengthWords = 0;
    }
    lookalike.sample(16).name = "1";                     // song length 49
    lookalike.cell(0, 0, 0, 428, 1);
    lookalike.sample(1).data = rampData(40);
    files.emplace_back("tag XXXX, records 16 on like a 15-sample header", lookalike.bytes());

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const dod2izu::Result result = dod2izu::convert(bytes);
        EXPECT_FALSE(result.converted);
        EXPECT_EQ(result.console, "Not an regonised MOD module.\r\n");
    }
    // Only the tag tells the look-alike apart: its first byte is the sample
    // number's high nibble in the cell the 15-sample test reads at 1080.
    Bytes untagged = lookalike.bytes();
    std::fill(untagged.begin() + 1080, untagged.begin() + 1084, 0);
    EXPECT_TRUE(dod2izu::convert(untagged).converted);
}
