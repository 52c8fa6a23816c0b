// Builds source modules in memory, for the tests and for the demo module.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestSample {
    std::string name;
    std::uint8_t finetune = 0;
    std::uint8_t volume = 64;
    std::uint16_t loopStartWords = 0;
    std::uint16_t loopLengthWords = 1;   // one word: no loop
    std::vector<std::uint8_t> data;      // its size gives the length (even)
    // When set, the length word written instead of data.size() / 2.
    int lengthWordsOverride = -1;
};

class ModuleBuilder {
public:
    explicit ModuleBuilder(std::string signature = "M.K.", int channels = 4)
        : signature_(std::move(signature)), channels_(channels), samples_(31)
    {
        std::memset(orders_, 0, sizeof orders_);
    }

    int channels() const { return channels_; }
    ModuleBuilder& title(const std::string& text) { title_ = text; return *this; }
    // Also makes the song at least position + 1 entries long.
    ModuleBuilder& order(int position, std::uint8_t pattern)
    {
        orders_[position] = pattern;
        songLength_ = std::max(songLength_, position + 1);
        return *this;
    }
    // The song length byte as it stands in the file (0 to 255).
    ModuleBuilder& songLength(int length)
    {
        songLength_ = length;
        return *this;
    }
    // Sample numbers count from 1.
    TestSample& sample(int number) { return samples_.at(number - 1); }

    // Makes sure pattern `index` exists (all cells zero) and returns its bytes.
    std::vector<std::uint8_t>& pattern(int index)
    {
        if (patterns_.size() <= static_cast<std::size_t>(index))
            patterns_.resize(index + 1, std::vector<std::uint8_t>(channels_ * 64 * 4, 0));
        return patterns_[index];
    }

    ModuleBuilder& cell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t sample,
                        std::uint8_t effect = 0, std::uint8_t parameter = 0)
    {
        std::uint8_t* bytes = &this->pattern(pattern)[(row * channels_ + channel) * 4];
        bytes[0] = static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
        bytes[1] = static_cast<std::uint8_t>(period & 0xFF);
        bytes[2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
        bytes[3] = parameter;
        return *this;
    }

    // The whole file: header, the patterns that the order table reaches, sample data.
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out(1084, 0);
        std::memcpy(out.data(), title_.data(), std::min<std::size_t>(title_.size(), 20));
        for (int s = 0; s < 31; ++s) {
            const TestSample& sample = samples_[s];
            std::uint8_t* record = &out[20 + s * 30];
            std::memcpy(record, sample.name.data(), std::min<std::size_t>(sample.name.size(), 22));
            const unsigned words = sample.lengthWordsOverride >= 0 ? static_cast<unsigned>(sample.lengthWordsOverride)
                                                                   : static_cast<unsigned>(sample.data.size() / 2);
            putWord(record + 22, words);
            record[24] = sample.finetune;
            record[25] = sample.volume;
            putWord(record + 26, sample.loopStartWords);
            putWord(record + 28, sample.loopLengthWords);
        }
        int highest = 0;
        for (int i = 0; i < 128; ++i) {
            out[952 + i] = orders_[i];
            highest = std::max<int>(highest, orders_[i]);
        }
        out[950] = static_cast<std::uint8_t>(songLength_);
        std::memcpy(&out[1080], signature_.data(), std::min<std::size_t>(signature_.size(), 4));
        const std::vector<std::uint8_t> empty(channels_ * 64 * 4, 0);
        for (int p = 0; p <= highest; ++p) {
            const auto& bytes = static_cast<std::size_t>(p) < patterns_.size() ? patterns_[p] : empty;
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        for (const TestSample& sample : samples_)
            out.insert(out.end(), sample.data.begin(), sample.data.end());
        return out;
    }

    // The same song in the 15-sample layout: a 600-byte header with records 1
    // to 15 and no tag, then the patterns and the data of samples 1 to 15.
    // Samples 16 to 31 must be empty. `at471` is the byte between the song
    // length and the orders.
    std::vector<std::uint8_t> fifteenSampleBytes(std::uint8_t at471 = 0) const
    {
        const std::vector<std::uint8_t> full = bytes();
        std::vector<std::uint8_t> out(full.begin(), full.begin() + 20 + 15 * 30);
        out.push_back(full[950]);
        out.push_back(at471);
        out.insert(out.end(), full.begin() + 952, full.begin() + 1080);
        out.insert(out.end(), full.begin() + 1084, full.end());
        return out;
    }

    // The same 8-channel song as FLT8 and EXO8 store it: each pattern as two
    // 4-channel ones, channels 1 to 4 and then 5 to 8, and each order entry
    // counting those, as the first of its pair or, with `oddEntries`, the second.
    std::vector<std::uint8_t> pairedHalvesBytes(const std::string& tag, bool oddEntries = false) const
    {
        const std::vector<std::uint8_t> full = bytes();
        std::vector<std::uint8_t> out(full.begin(), full.begin() + 1084);
        std::memcpy(&out[1080], tag.data(), std::min<std::size_t>(tag.size(), 4));
        int highest = 0;
        for (int i = 0; i < 128; ++i) {
            out[952 + i] = static_cast<std::uint8_t>(orders_[i] * 2 + (oddEntries ? 1 : 0));
            highest = std::max<int>(highest, orders_[i]);
        }
        constexpr std::size_t kRow = 8 * 4;
        const auto patterns = full.begin() + 1084;
        for (int p = 0; p <= highest; ++p) {
            for (std::size_t half = 0; half < 2; ++half) {
                for (std::size_t row = 0; row < 64; ++row) {
                    const auto at = patterns + static_cast<std::ptrdiff_t>(p * 64 * kRow + row * kRow + half * kRow / 2);
                    out.insert(out.end(), at, at + kRow / 2);
                }
            }
        }
        out.insert(out.end(), patterns + (highest + 1) * 64 * static_cast<std::ptrdiff_t>(kRow), full.end());
        return out;
    }

private:
    static void putWord(std::uint8_t* at, unsigned value)
    {
        at[0] = static_cast<std::uint8_t>(value >> 8);
        at[1] = static_cast<std::uint8_t>(value);
    }

    std::string signature_;
    int channels_;
    std::string title_;
    std::uint8_t orders_[128];
    int songLength_ = 1;
    std::vector<std::vector<std::uint8_t>> patterns_;
    std::vector<TestSample> samples_;
};

// Sample bytes 0, 1, 2, ... wrapping at 256 (so resampled bytes tell their source index).
inline std::vector<std::uint8_t> rampData(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i);
    return data;
}
