// Every input the fuzzer ever tripped over (tests/fuzz_regressions/) and its
// seed corpus (fuzz/corpus/), through the whole program: each converts, with a
// target whose header agrees with its contents, or is refused, with none.
// And through the fuzz target itself, every way it converts, with its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"
#include "test_support.h"

// fuzz/convert_fuzzer.cpp: throws std::logic_error where an invariant breaks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::string>;

// Gathers the regular files of both directories, leaving out names that start with a dot. A
// directory that does not exist is skipped, so the tests assert that the list is not empty.
// Sorting gives a fixed order, which directory_iterator does not promise.
std::vector<fs::path> inputs()
{
    std::vector<fs::path> paths;
    for (const char* directory : {"/tests/fuzz_regressions", "/fuzz/corpus"}) {
        const fs::path root = std::string(DOD2IZU_SOURCE_DIR) + directory;
        if (!fs::is_directory(root))
            continue;
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The patterns a converted source of `channels` stores, as Vorn patterns: the
// entries of FLT8 and EXO8 count 4-channel halves, and a 15-sample module's
// stand at 472. Entries past the song name patterns that a file too short for
// them, but not for the song's, does not hold.
std::size_t storedPatterns(const Bytes& source, bool fifteenSamples, std::size_t channels)
{
    // 20 title bytes, 30 per sample record, 2 for the song length and the byte after it, 128
    // orders, and 4 tag bytes with 31 samples. The orders thus start at 472 or 952, with the
    // length byte two before them.
    const std::size_t header = fifteenSamples ? 600 : 1084;
    const std::uint8_t* orders = source.data() + header - 128 - (fifteenSamples ? 0 : 4);
    const std::size_t length = orders[-2] == 0 || orders[-2] > 128 ? 128 : orders[-2];
    const bool paired = std::memcmp(&source[1080], "FLT8", 4) == 0 || std::memcmp(&source[1080], "EXO8", 4) == 0;
    // Order entry 6 of a paired module is its pattern 3. In a 15-sample module bytes 1080 to 1083
    // are no tag, so a chance match there must not halve anything.
    const std::size_t divisor = paired && !fifteenSamples ? 2 : 1;
    const std::size_t all = *std::max_element(orders, orders + 128) / divisor + 1;
    const std::size_t song = *std::max_element(orders, orders + length) / divisor + 1;
    std::size_t samples = 0;
    // Lengths are big-endian words: bytes 01 02 give 512 + 4 = 516 bytes, twice 0x0102.
    for (std::size_t s = 0; s < (fifteenSamples ? 15 : 31); ++s)
        samples += (std::size_t{source[20 + s * 30 + 22]} << 9) + (std::size_t{source[20 + s * 30 + 23]} << 1);
    const std::size_t patternSize = channels * 256;
    auto holds = [&](std::size_t patterns) { return source.size() >= header + patterns * patternSize + samples; };
    // With no sample data, 4 channels and 4156 bytes, three patterns fit behind the header: a song
    // needing 2 and a table naming 10 give 3. A file too short even for the song's patterns counts
    // the whole table. Past this line the subtraction cannot wrap.
    if (holds(all) || !holds(song))
        return all;
    return std::min(all, (source.size() - header - samples) / patternSize);
}

// Checks the target's header against its actual size. The source must reach past byte 1083, which
// the caller asserts first.
void expectConsistentTarget(const Bytes& source, bool fifteenSamples, std::size_t channels, const Bytes& target,
                            const std::string& label)
{
    const std::size_t patterns = storedPatterns(source, fifteenSamples, channels);
    const std::size_t dataStart = kVornHeaderSize + patterns * kVornPatternSize;
    ASSERT_GE(target.size(), dataStart) << label;
    EXPECT_EQ(std::memcmp(target.data(), "Vorn", 4), 0) << label;
    EXPECT_EQ(readLittleEndian32(target.data() + offsetof(VornHeader, fileSize)), target.size()) << label;
    // 64 bits wide, so that corrupt 32-bit lengths cannot wrap round to a matching sum.
    std::uint64_t lengths = 0;
    for (std::size_t s = 0; s < kVornSampleCount; ++s) {
        const std::uint32_t length =
            readLittleEndian32(target.data() + offsetof(VornHeader, samples) + s * sizeof(VornSampleInfo) +
                               offsetof(VornSampleInfo, length));
        if (s >= kModSampleCount) {
            EXPECT_EQ(length, 0u) << label << " record " << s + 1;
        }
        lengths += length;
    }
    EXPECT_EQ(lengths, target.size() - dataStart) << label;
    // The size class counts whole 256 KB units of sample data: 600000 bytes give 2.
    EXPECT_EQ(target[offsetof(VornHeader, sizeClass)], static_cast<std::uint8_t>(lengths >> 18)) << label;
}

TEST(FuzzRegression, EveryKeptInputConvertsOrIsRefused)
{
    const std::vector<fs::path> paths = inputs();
    ASSERT_FALSE(paths.empty());
    for (const fs::path& path : paths) {
        const std::string label = path.filename().string();
        const Bytes source = readFile(path.string());
        // A new directory for each input, so that the listings below show exactly what this run
        // left behind.
        TempDir dir;
        writeFile(dir.file("in.MOD"), source);
        const RunResult run = runInProcess({dir.file("in")});
        if (run.status == 1) {
            const bool wider = run.output.ends_with(" module: more channels than the 8 Vorn holds.\r\n");
            const bool empty = run.output.starts_with("converting ") &&
                               run.output.ends_with("...\r\nsong cut at position 0: pattern 255 has no Vorn number\r\n");
            // A refusal must carry one of three messages; any other text with status 1 fails here.
            EXPECT_TRUE(run.output == "Not an regonised MOD module.\r\n" || wider || empty)
                << label << ": " << run.output;
            EXPECT_EQ(dir.entries(), (Entries{"in.MOD"})) << label;
            continue;
        }
        ASSERT_EQ(run.status, 0) << label;
        ASSERT_GE(source.size(), kModHeaderSize) << label;
        EXPECT_EQ(run.output.rfind("converting ", 0), 0u) << label;
        const std::string ending = "\nSuccessfully converted.\r\n";
        ASSERT_GE(run.output.size(), ending.size()) << label;
        EXPECT_EQ(run.output.substr(run.output.size() - ending.size()), ending) << label;
        EXPECT_EQ(dir.entries(), (Entries{"in.MOD", "in.VRN"})) << label;
        const bool fifteenSamples = run.output.rfind("converting 4 channel 15-sample module...", 0) == 0;
        // stoul stops at the space after the number: "converting 8 channel" gives 8.
        const std::size_t channels = std::stoul(run.output.substr(std::string("converting ").size()));
        expectConsistentTarget(source, fifteenSamples, channels, readFile(dir.file("in.VRN")), label);
    }
}

TEST(FuzzRegression, EveryKeptInputHoldsTheFuzzTargetsInvariants)
{
    const std::vector<fs::path> paths = inputs();
    ASSERT_FALSE(paths.empty());
    for (const fs::path& path : paths) {
        const Bytes source = readFile(path.string());
        // Catching inside the loop reports a broken invariant under its file's name and lets the
        // remaining inputs run.
        try {
            LLVMFuzzerTestOneInput(source.data(), source.size());
        } catch (const std::logic_error& broken) {
            ADD_FAILURE() << path.filename().string() << ": " << broken.what();
        }
    }
}

} // namespace
