// Every input the fuzzer ever tripped over (tests/fuzz_regressions/) and its
// seed corpus (fuzz/corpus/), through the whole program: each ends in one of
// the two outcomes, with a target whose header agrees with its contents or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::string>;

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

void expectConsistentTarget(const Bytes& source, const Bytes& target, const std::string& label)
{
    ModHeader header{};
    std::memcpy(&header, source.data(), sizeof header);
    const std::size_t patterns = static_cast<std::size_t>(*std::max_element(header.orders, header.orders + 128)) + 1;
    const std::size_t dataStart = kVornHeaderSize + patterns * kVornPatternSize;
    ASSERT_GE(target.size(), dataStart) << label;
    EXPECT_EQ(std::memcmp(target.data(), "Vorn", 4), 0) << label;
    EXPECT_EQ(readLittleEndian32(target.data() + offsetof(VornHeader, fileSize)), target.size()) << label;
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
    EXPECT_EQ(target[offsetof(VornHeader, sizeClass)], static_cast<std::uint8_t>(lengths >> 18)) << label;
}

TEST(FuzzRegression, EveryKeptInputConvertsOrIsRefused)
{
    const std::vector<fs::path> paths = inputs();
    ASSERT_FALSE(paths.empty());
    for (const fs::path& path : paths) {
        const std::string label = path.filename().string();
        const Bytes source = readFile(path.string());
        TempDir dir;
        writeFile(dir.file("in.MOD"), source);
        const RunResult run = runInProcess({dir.file("in")});
        if (run.status == 1) {
            EXPECT_EQ(run.output, "Not an regonised MOD module.\r\n") << label;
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
        expectConsistentTarget(source, readFile(dir.file("in.VRN")), label);
    }
}

} // namespace
