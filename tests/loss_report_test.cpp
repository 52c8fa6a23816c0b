// The report of what the conversion could not carry over (-v).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_builder.h"
#include "test_support.h"

namespace {

// Builds the whole expected standard error text, one prefixed and newline-ended line for each
// loss. Since tests compare it with the entire stream, an extra, missing or reordered line fails
// as surely as a wrong count. An empty list gives an empty string, not the "everything carried
// over" line.
std::string reportOf(const std::string& source, const std::vector<std::string>& lines)
{
    std::string report;
    for (const std::string& line : lines)
        report += "DOD2IZU: " + source + ": " + line + "\n";
    return report;
}

// Every kind once; each cell stands for exactly one kind.
std::vector<std::uint8_t> everyKindOnce()
{
    ModuleBuilder module;
    module.title("lost title");
    // Position 1 plays pattern 128, so the break placed there at row 5 lies in a stored pattern.
    module.order(0, 0).order(1, 128);
    // Pattern, row and channel count from 0 here, while the report counts channels from 1: channel
    // 3 here is "channel 4" there. Period, sample, effect and parameter follow.
    module.cell(0, 0, 3, 428, 0);                         // channel 4 never had a sample
    module.cell(0, 1, 0, 0, 0, 0x8, 0x80);
    module.cell(0, 2, 0, 0, 0, 0xB, 0x01);
    // D10 in pattern 0 loses its target row but not the break itself. The D00 in pattern 128
    // further down is the reverse case: no target row to lose, but a break that is dropped.
    module.cell(0, 3, 0, 0, 0, 0xD, 0x10);
    // The high nibble picks the E command, and entry i goes to row 4 + i on the second channel:
    // E01 lands on row 4, ED3 on row 10, EF1 on row 12. The expected rows depend on this order.
    const std::uint8_t extended[] = {0x01, 0x31, 0x42, 0x51, 0x62, 0x71, 0xD3, 0xE2, 0xF1};
    for (int i = 0; i < 9; ++i)
        module.cell(0, 4 + i, 1, 0, 0, 0xE, extended[i]);
    module.cell(0, 13, 1, 0, 0, 0x5, 0x12);
    module.cell(0, 14, 1, 0, 0, 0x6, 0x30);
    // The F parameters fall on both sides of the kinds' limits: 0x7D is a tempo (0x20 and up),
    // 0x00 a stop, and 0x11 is speed 17, one above the highest kept. C41 likewise asks for volume
    // 65, one above 64.
    module.cell(0, 15, 2, 0, 0, 0xF, 0x7D);
    module.cell(0, 16, 2, 0, 0, 0xF, 0x00);
    module.cell(0, 17, 2, 0, 0, 0xF, 0x11);
    module.cell(0, 18, 2, 0, 0, 0xC, 0x41);
    module.cell(0, 19, 2, 0, 1, 0x0, 0x00);               // a sample number alone
    // The cell carries its own sample number, so the rounding of 430 to 428 is its sole loss and
    // it does not count as a note without a number.
    module.cell(0, 20, 2, 430, 1);                        // between 453 and 428
    // Gives channel 4 a sample and then volume 32, so that the bare note on row 23 is a volume
    // reset. The bare note on row 0 comes before any sample on that channel and counts as a
    // different kind.
    module.cell(0, 21, 3, 428, 3).cell(0, 22, 3, 0, 0, 0xC, 0x20);
    module.cell(0, 23, 3, 428, 0);                        // plays sample 3 at 64, not at 32
    module.cell(128, 5, 0, 0, 0, 0xD, 0x00);
    // The data matters: a volume above 64 is not reported for a sample without data, as the
    // counting test below shows with its sample 3.
    module.sample(1).data = rampData(100);
    module.sample(1).volume = 65;
    // 21 characters, so the last two are cut. The sample is given no data here, and its name is
    // reported all the same.
    module.sample(2).name = "twenty-two characters";
    module.sample(3).data = rampData(100);
    module.sample(3).finetune = 1;
    module.sample(4).data = rampData(100);
    module.sample(4).loopStartWords = 100;                // byte 200 of 100
    module.sample(4).loopLengthWords = 10;
    return module.bytes();
}

} // namespace

// The lines follow a fixed order of kinds, not the order of the cells: the break in pattern 128 is
// reported before the filter in pattern 0, and the bare note of row 0 after the volume of row 18.
TEST(LossReport, EveryKindOnceInItsOrder)
{
    std::string source;
    // The path of the converted file comes back in source, and the report's prefix is made from
    // it, so reportOf must run after this call.
    const Converted out = convertWith({"-v"}, everyKindOnce(), &source);
    ASSERT_EQ(out.run.status, 0) << out.run.output;
    EXPECT_EQ(out.run.errors,
              reportOf(source, {
                                   "panning (8xy, E8x) dropped: 1 cell, first at pattern 0, row 1, channel 1",
                                   "position jump (Bxx) dropped: 1 cell, first at pattern 0, row 2, channel 1",
                                   "pattern break target row (Dxx) dropped: 1 cell, first at pattern 0, row 3, channel 1",
                                   "pattern break in pattern 128 or later dropped: 1 cell, first at pattern 128, row 5, channel 1",
                                   "filter (E0x) dropped: 1 cell, first at pattern 0, row 4, channel 2",
                                   "glissando control (E3x) dropped: 1 cell, first at pattern 0, row 5, channel 2",
                                   "vibrato waveform (E4x) dropped: 1 cell, first at pattern 0, row 6, channel 2",
                                   "finetune (E5x) dropped: 1 cell, first at pattern 0, row 7, channel 2",
                                   "pattern loop (E6x) dropped: 1 cell, first at pattern 0, row 8, channel 2",
                                   "tremolo waveform (E7x) dropped: 1 cell, first at pattern 0, row 9, channel 2",
                                   "note delay (EDx) dropped: 1 cell, first at pattern 0, row 10, channel 2",
                                   "pattern delay (EEx) dropped: 1 cell, first at pattern 0, row 11, channel 2",
                                   "invert loop (EFx) dropped: 1 cell, first at pattern 0, row 12, channel 2",
                                   "tone portamento of 5xy dropped, volume slide kept: 1 cell, first at pattern 0, row 13, channel 2",
                                   "vibrato of 6xy dropped, volume slide kept: 1 cell, first at pattern 0, row 14, channel 2",
                                   "tempo (F20-FFF) dropped: 1 cell, first at pattern 0, row 15, channel 3",
                                   "stop (F00) dropped: 1 cell, first at pattern 0, row 16, channel 3",
                                   "speed above 16 (F11-F1F) set to 16: 1 cell, first at pattern 0, row 17, channel 3",
                                   "volume above 64 (Cxx) set to 64: 1 cell, first at pattern 0, row 18, channel 3",
                                   "note without a sample dropped: 1 cell, first at pattern 0, row 0, channel 4",
                                   "note without a sample number: volume reset to the sample's: 1 cell, first at pattern 0, row 23, channel 4",
                                   "sample number without a note dropped: 1 cell, first at pattern 0, row 19, channel 3",
                                   "period between notes rounded to the higher note: 1 cell, first at pattern 0, row 20, channel 3",
                                   "sample volume above 64 set to 64: 1 sample, first at sample 1",
                                   "sample name cut to 19 characters: 1 sample, first at sample 2",
                                   "finetune baked into the data by resampling: 1 sample, first at sample 3",
                                   "loop starting past the sample end dropped: 1 sample, first at sample 4",
                                   "song title dropped",
                               }));
}

// Pattern 255 would be byte 0xFF in the Vorn order list, which is the list's end mark. The test
// follows what that does to the song, to unrolling and to the report.
TEST(LossReport, Pattern255CutsTheSongAndIsNeverUnrolled)
{
    // 256 patterns stored; pattern 255 at position 2 and again at 4.
    ModuleBuilder module;
    module.title("cut");
    module.order(0, 0).order(1, 1).order(2, 255).order(3, 2).order(4, 255);
    module.cell(255, 0, 0, 428, 1);
    module.sample(1).data = rampData(20);
    const std::vector<std::uint8_t> source = module.bytes();
    std::string path;
    const Converted plain = convertWith({"-v"}, source, &path);
    ASSERT_EQ(plain.run.status, 0);
    // The entries before it play; 0xFF ends the Vorn order list.
    EXPECT_EQ(std::vector<std::uint8_t>(plain.vrn.begin() + 17, plain.vrn.begin() + 23),
              (std::vector<std::uint8_t>{0, 1, 0xFF, 2, 0xFF, 0xFF}));
    // Pattern 255 is still written although no position can play it: 256 patterns of 1536 bytes
    // are 393216, and with 20 bytes of sample and the other 2449 the file has 395685.
    EXPECT_EQ(plain.vrn.size(), 2449u + 256u * 1536u + 20u);
    // Position 4 names pattern 255 as well, but the song has already ended at position 2, so one
    // cut is reported.
    EXPECT_EQ(plain.run.errors,
              reportOf(path, {"song title dropped", "song cut at position 2: pattern 255 has no Vorn number"}));

    // Unrolled, the song would play Vorn pattern 255 too: the normal conversion.
    const Converted unrolled = convertWith({"-u", "-v"}, source, &path);
    ASSERT_EQ(unrolled.run.status, 0);
    EXPECT_EQ(unrolled.run.output, plain.run.output);
    // The sizes must match before the comparison below, which walks the second file by the length
    // of the first and would read past its end if that were shorter.
    ASSERT_EQ(unrolled.vrn.size(), plain.vrn.size());
    // Starts at byte 6 because bytes 4 and 5 hold the conversion date, which can differ between
    // two runs.
    EXPECT_TRUE(std::equal(unrolled.vrn.begin() + 6, unrolled.vrn.end(), plain.vrn.begin() + 6));
    // The refusal to unroll comes first, ahead of the losses, which are those of the plain
    // conversion.
    EXPECT_EQ(unrolled.run.errors, reportOf(path, {"song not unrolled: it needs more than 255 patterns", "song title dropped",
                                                   "song cut at position 2: pattern 255 has no Vorn number"}));

    // A module that stores pattern 255 is not unrolled even where its song never reaches it.
    module.cell(1, 63, 1, 0, 0, 0xB, 0x00);
    // B00 on the last row of pattern 1 sends the source song back to position 0, so it never gets
    // to position 2. The converted song loses the jump and would run on to position 2, which is
    // why the cut is still reported.
    const Converted jumpedBack = convertWith({"-u", "-v"}, module.bytes(), &path);
    ASSERT_EQ(jumpedBack.run.status, 0);
    EXPECT_EQ(jumpedBack.run.errors,
              reportOf(path, {"song not unrolled: it needs more than 255 patterns",
                              "position jump (Bxx) dropped: 1 cell, first at pattern 1, row 63, channel 2",
                              "song title dropped", "song cut at position 2: pattern 255 has no Vorn number"}));
    EXPECT_EQ(std::vector<std::uint8_t>(jumpedBack.vrn.begin() + 17, jumpedBack.vrn.begin() + 20),
              (std::vector<std::uint8_t>{0, 1, 0xFF}));

    // Past the song's end an entry of 255 cuts nothing.
    module.songLength(2);
    // With two positions the song ends before the first 255, so the cut line goes while the
    // dropped jump and the title stay.
    const Converted shorter = convertWith({"-v"}, module.bytes(), &path);
    ASSERT_EQ(shorter.run.status, 0);
    EXPECT_EQ(shorter.run.errors, reportOf(path, {"position jump (Bxx) dropped: 1 cell, first at pattern 1, row 63, channel 2",
                                                  "song title dropped"}));
}

// File order means by pattern number, then row, then channel. Neither the order in which the song
// plays the patterns nor the order of the calls below decides which place is named first.
TEST(LossReport, CountsAndFirstPlacesInFileOrder)
{
    ModuleBuilder module("6CHN", 6);
    module.title("    ");                                 // spaces only: nothing to lose
    module.order(0, 1).order(1, 0);
    module.cell(1, 5, 2, 0, 0, 0x8, 0x10);                // pattern 1 comes after pattern 0 in the file
    // E81 and 800 count with the 8xy above as one kind, three cells in all. Two of them share row
    // 10 of pattern 0, and the lower channel is the one named: channel 2, not 4.
    module.cell(0, 10, 3, 0, 0, 0xE, 0x81);
    module.cell(0, 10, 1, 0, 0, 0x8, 0x00);
    module.cell(0, 0, 0, 428, 1).cell(0, 1, 0, 404, 0);   // the remembered sample plays
    module.cell(0, 2, 4, 404, 0).cell(1, 0, 3, 1712, 0);  // channels 5 and 4 never had one
    // 0x0FFF is 4095, a longer period than the 1712 at the table's low end. It is reported under
    // the same kind as a period between two notes.
    module.cell(0, 3, 5, 0x0FFF, 2);                      // a written note off the table
    module.cell(1, 0, 5, 1712, 0);                        // remembered from pattern 0, earlier in the file
    module.cell(0, 3, 4, 1712, 2).cell(0, 4, 4, 56, 0);   // table periods at both ends
    module.sample(3).volume = 70;                         // no data: nothing plays at that volume
    module.sample(4).name = "abcdefghijklmnopqrst";       // byte 20 is lost
    // One character fewer than sample 4's name and exactly at the limit, so the report counts one
    // cut name.
    module.sample(6).name = "abcdefghijklmnopqrs";        // 19 bytes fit
    // Two samples of the same kind test the plural and that the lower number is named.
    for (const int s : {5, 9}) {
        module.sample(s).data = rampData(50);
        module.sample(s).finetune = 0x1F;                 // the low nibble counts
    }
    module.sample(7).data = rampData(50);
    // The low nibble is 0, so there is nothing to bake in and the finetune count stays at two.
    // This sample is here for its volume of 100, the one above 64 that has data behind it.
    module.sample(7).finetune = 0x10;
    module.sample(7).volume = 100;

    std::string source;
    const Converted out = convertWith({"--verbose"}, module.bytes(), &source);
    ASSERT_EQ(out.run.status, 0) << out.run.output;
    // The complete list: the blank title, the remembered samples, the periods 1712 and 56 and the
    // 19-character name add no line.
    EXPECT_EQ(out.run.errors, reportOf(source, {
                                                   "panning (8xy, E8x) dropped: 3 cells, first at pattern 0, row 10, channel 2",
                                                   "note without a sample dropped: 2 cells, first at pattern 0, row 2, channel 5",
                                                   "period between notes rounded to the higher note: 1 cell, first at pattern 0, row 3, channel 6",
                                                   "sample volume above 64 set to 64: 1 sample, first at sample 7",
                                                   "sample name cut to 19 characters: 1 sample, first at sample 4",
                                                   "finetune baked into the data by resampling: 2 samples, first at sample 5",
                                               }));
}

// A note without a sample number plays its channel's last sample at that
// sample's volume in Vorn, where ProTracker keeps the channel's volume. The
// volume is followed in file order over every row of every stored pattern, at
// the speed the F commands so far give. Sample 1 has volume 40, sample 2 64.
TEST(LossReport, VolumeResetByANoteWithoutASampleNumber)
{
    // The fields stand in the order in which ModuleBuilder::cell takes its arguments, with row and
    // channel counted from 0.
    struct Cell {
        int pattern, row, channel;
        std::uint16_t period;
        std::uint8_t sample, effect, parameter;
    };
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        std::string line;              // the report's line for the kind; empty: none
        // Pattern numbers by position. Cases that leave it out play pattern 0 alone; {1, 0} plays
        // the patterns against their file order.
        std::vector<std::uint8_t> orders = {0};
    };
    const std::string kind = "note without a sample number: volume reset to the sample's: ";
    // In AfterSlides both bare notes count because the volume followed is the source's: it stays
    // at 35 after the first note instead of becoming the sample's 40. In the speed and delay case
    // the F03 and EE1 on other channels govern the whole row: 2 sliding ticks played twice take 8
    // from 40, and EA8 restores it. At the starting speed of 6 the ticks are 0 to 5, so EC5
    // silences the note and EC6 comes too late. EA5 on a volume of 64 must stay there, or 69 would
    // count as a difference.
    const Case cases[] = {
        {"AfterC20", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 0, 0xC, 0x20}, {0, 2, 0, 404, 0, 0, 0}},
         "1 cell, first at pattern 0, row 2, channel 1"},
        {"ItsOwnCxx", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 0, 0xC, 0x20}, {0, 2, 0, 404, 0, 0xC, 0x10}}, ""},
        {"AtTheSamplesVolume", {{0, 0, 0, 428, 1, 0, 0}, {0, 5, 0, 404, 0, 0x4, 0x11}}, ""},
        {"OnItsOwnChannelOnly", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 1, 0, 0, 0xC, 0x20}, {0, 2, 0, 404, 0, 0, 0}}, ""},
        // 40, 5 ticks down by 2, 5 up by 1: 35, as the note finds it.
        {"AfterSlides", {{0, 0, 0, 428, 1, 0xA, 0x02}, {0, 1, 0, 0, 0, 0xA, 0x10}, {0, 2, 0, 404, 0, 0, 0}, {0, 3, 0, 381, 0, 0, 0}},
         "2 cells, first at pattern 0, row 2, channel 1"},
        // At speed 3 with the row played twice, 4 ticks down by 2 and back up by 8.
        {"SlidesAtTheRowsSpeedAndDelay",
         {{0, 0, 1, 0, 0, 0xF, 0x03}, {0, 0, 0, 428, 1, 0xA, 0x02}, {0, 0, 2, 0, 0, 0xE, 0xE1}, {0, 1, 0, 0, 0, 0xE, 0xA8},
          {0, 2, 0, 404, 0, 0, 0}},
         ""},
        {"CutWithinTheRow", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 0, 0xE, 0xC5}, {0, 2, 0, 404, 0, 0, 0}},
         "1 cell, first at pattern 0, row 2, channel 1"},
        {"CutPastTheRow", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 0, 0xE, 0xC6}, {0, 2, 0, 404, 0, 0, 0}}, ""},
        // The speed of an earlier pattern in the file holds on: EC4 comes past the 3 ticks.
        {"SpeedFromTheFileOrder",
         {{0, 0, 1, 0, 0, 0xF, 0x03}, {1, 0, 0, 428, 1, 0, 0}, {1, 1, 0, 0, 0, 0xE, 0xC4}, {1, 2, 0, 404, 0, 0, 0}},
         "", {1, 0}},
        // A sample number alone sets its sample's volume; the note plays the sample before it.
        {"SampleNumberAlone", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 2, 0, 0}, {0, 2, 0, 404, 0, 0, 0}},
         "1 cell, first at pattern 0, row 2, channel 1"},
        {"FineSlidesStopAt64", {{0, 0, 0, 428, 2, 0, 0}, {0, 1, 0, 0, 0, 0xE, 0xA5}, {0, 2, 0, 404, 0, 0, 0}}, ""},
        // Pattern 1 plays first, but the volume is followed in file order.
        {"FileOrder", {{0, 0, 0, 428, 1, 0, 0}, {0, 1, 0, 0, 0, 0xC, 0x20}, {1, 0, 0, 404, 0, 0, 0}},
         "1 cell, first at pattern 1, row 0, channel 1", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBuilder module;
        for (std::size_t p = 0; p < c.orders.size(); ++p)
            module.order(static_cast<int>(p), c.orders[p]);
        for (const Cell& cell : c.cells)
            module.cell(cell.pattern, cell.row, cell.channel, cell.period, cell.sample, cell.effect, cell.parameter);
        // Sample 2 keeps the builder's default of 64. Neither sample is given data: this kind is
        // reported from the cells and the volumes alone.
        module.sample(1).volume = 40;
        const Converted out = convertWith({"-v"}, module.bytes());
        ASSERT_EQ(out.run.status, 0);
        // Some cases cause other losses too, such as the pattern delay, so the line of this kind
        // is picked out of the report instead of comparing the whole.
        const std::size_t at = out.run.errors.find(kind);
        // Takes what stands between the kind's text and the end of its line, that is the count and
        // first place. If the kind is absent the result is empty, which is how a case says that
        // nothing is expected.
        const std::string line =
            at == std::string::npos ? "" : out.run.errors.substr(at + kind.size(), out.run.errors.find('\n', at) - at - kind.size());
        EXPECT_EQ(line, c.line) << out.run.errors;
    }
}

// With nothing to report, -v still writes one line, so a clean result differs from a run without
// the option.
TEST(LossReport, NothingLostSaysSo)
{
    ModuleBuilder module;
    // Values that just fit: C40 is volume 64, the highest kept, and D00 is a break to row 0 in a
    // pattern below 128.
    module.cell(0, 0, 0, 428, 1, 0xF, 0x06).cell(0, 1, 0, 0, 0, 0xC, 0x40).cell(0, 2, 1, 0, 0, 0xD, 0x00);
    module.sample(1).data = rampData(100);
    // Words, not bytes: the loop runs from byte 20 to byte 60, inside the 100 bytes. The 40 bytes
    // after it are not reported as a loss.
    module.sample(1).loopStartWords = 10;
    module.sample(1).loopLengthWords = 20;
    std::string source;
    const Converted out = convertWith({"-v"}, module.bytes(), &source);
    ASSERT_EQ(out.run.status, 0);
    EXPECT_EQ(out.run.errors, "DOD2IZU: " + source + ": everything carried over\n");
}

// Uses the module with every kind of loss, so that any report text leaking into the console or the
// target would show.
TEST(LossReport, ChangesNeitherTheConsoleNorTheTarget)
{
    std::string source;
    const std::vector<std::uint8_t> module = everyKindOnce();
    const Converted plain = convertWith({}, module, &source);
    const Converted verbose = convertWith({"-v"}, module, &source);
    ASSERT_EQ(plain.run.status, 0);
    EXPECT_EQ(verbose.run.status, 0);
    // The losses are there in this run too, but without -v standard error stays empty.
    EXPECT_EQ(plain.run.errors, "");
    EXPECT_EQ(verbose.run.output, plain.run.output);
    ASSERT_EQ(verbose.vrn.size(), plain.vrn.size());
    // The date may differ if the two runs straddle midnight.
    EXPECT_TRUE(std::equal(verbose.vrn.begin() + 6, verbose.vrn.end(), plain.vrn.begin() + 6));
}

// One source is not recognised as a module and the other does not exist. Both end with status 1,
// and -v adds neither a partial report nor the "everything carried over" line.
TEST(LossReport, NoReportAfterAFailure)
{
    TempDir dir;
    writeFile(dir.file("bad.MOD"), std::vector<std::uint8_t>(2000, 0x55));
    for (const std::string& name : {std::string("bad"), std::string("missing")}) {
        SCOPED_TRACE(name);
        const RunResult run = runInProcess({"-v", dir.file(name)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(LossReport, GoesToStandardErrorOfTheProgramAndOptionsEndAtTheDoubleDash)
{
    TempDir dir;
    ModuleBuilder module;
    module.sample(1).data = rampData(10);
    module.sample(1).finetune = 3;
    writeFile(dir.file("-x.MOD"), module.bytes());
    RunOptions options;
    // Running inside the directory lets the file be named by "-x" alone. With a path in front, the
    // argument would no longer begin with a dash and the double dash would go untested.
    options.directory = dir.path().string();
    const RunResult run = runProgram({"--verbose", "--", "-x"}, options);
    EXPECT_EQ(run.status, 0);
    // The prefix shows the file name with the extension that the argument left out.
    EXPECT_EQ(run.errors, "DOD2IZU: -x.MOD: finetune baked into the data by resampling: 1 sample, first at sample 1\n");
    // The report must not appear on standard output as well, where the console text goes.
    EXPECT_EQ(run.output.find("DOD2IZU:"), std::string::npos);
}
