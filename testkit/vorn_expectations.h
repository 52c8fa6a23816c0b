// What converted files and consoles must hold, worked out again here from
// the rules rather than taken from the converter, so that its faults show.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr std::size_t kVornHeaderBytes = 2449;
constexpr std::size_t kVornPatternBytes = 1536;
constexpr std::size_t kVornRecordsAt = 401;
constexpr std::size_t kVornRecordBytes = 32;

// Output of the repeated-addition rule, with the position restarting at 0 for every 20000 input bytes.
inline std::vector<std::uint8_t> referenceResample(const std::vector<std::uint8_t>& in, int finetune)
{
    const double rates[16] = {8363, 8422, 8482, 8543, 8604, 8667, 8730, 8794,
                              7901, 7954, 8007, 8062, 8116, 8191, 8247, 8305};
    const double step = rates[finetune] / rates[0];
    std::vector<std::uint8_t> out;
    for (std::size_t start = 0; start < in.size(); start += 20000) {
        const std::size_t n = std::min<std::size_t>(20000, in.size() - start);
        for (double position = 0.0; static_cast<std::size_t>(position) < n; position += step)
            out.push_back(in[start + static_cast<std::size_t>(position)]);
    }
    return out;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The length of sample record `sample` (from 1) of a converted file.
inline std::uint32_t recordLength(const std::vector<std::uint8_t>& vrn, int sample)
{
    return le32(vrn, kVornRecordsAt + static_cast<std::size_t>(sample - 1) * kVornRecordBytes + 23);
}

inline std::string sampleLine(int sample, long length, long loopStart, long total)
{
    char line[96];
    std::snprintf(line, sizeof line, "sample %2d: %8ld,%8ld,%8ld bytes          \r", sample, length, loopStart, total);
    return line;
}

inline std::string patternLine(int pattern, long total)
{
    char line[64];
    std::snprintf(line, sizeof line, "patterns : %8d, %8ld bytes\r", pattern, total);
    return line;
}
