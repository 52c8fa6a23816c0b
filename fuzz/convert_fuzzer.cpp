// libFuzzer target: any bytes as a source module, through every stage into an
// in-memory target, with the properties a finished target must have checked.
//
// A title starting with "W!" (the converter never reads the title) makes the
// next three bytes a big-endian write limit, so short writes are fuzzed too.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "convert/header_conversion.h"
#include "convert/pattern_conversion.h"
#include "convert/sample_conversion.h"

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

int memoryFile(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("dod2izu-fuzz", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        check(put > 0, "writing the source");
        done += static_cast<std::size_t>(put);
    }
    check(::lseek(fd, 0, SEEK_SET) == 0, "rewinding the source");
    return fd;
}

std::vector<std::uint8_t> fileBytes(int fd)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    check(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "reading the target");
    return bytes;
}

// What the sample stage must produce from the source bytes behind the patterns.
void checkSamples(const ConversionState& state, const std::uint8_t* data, std::size_t size, std::size_t sampleStart,
                  const std::vector<std::uint8_t>& target, std::size_t dataStart)
{
    std::size_t at = std::min(sampleStart, size);   // where the source stands
    std::size_t out = dataStart;                    // where the sample's data begins in the target
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
        const ModSampleInfo& info = state.modHeader.samples[s];
        const auto [length, loopStart, loopLength] = sampleSizes(info);
        std::uint32_t used = length;
        if (loopLength > 2 && length >= loopStart + loopLength)
            used = loopStart + loopLength;
        const std::size_t got = std::min<std::size_t>(used, size - at);
        const std::uint32_t written = readLittleEndian32(state.vornHeader.samples[s].length);
        const int finetune = info.finetune & 0x0F;
        if (finetune == 0) {
            check(written == got, "finetune 0 copies every byte");
            check(std::equal(data + at, data + at + got, target.begin() + static_cast<std::ptrdiff_t>(out)),
                  "finetune 0 copies the bytes unchanged");
        } else {
            // Every chunk restarts at position 0: at most one extra byte per chunk either way.
            const std::size_t chunks = (got + kChunkSize - 1) / kChunkSize;
            const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
            const double expected = static_cast<double>(got) / step;
            check(written + chunks + 1 >= expected && written <= expected + chunks + 1, "resampled length");
        }
        const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(&state.vornHeader.samples[s]);
        check(std::equal(record, record + 19, info.name), "sample name");
        at += std::min<std::size_t>(length, size - at);
        out += written;
    }
}

void checkPatterns(const ConversionState& state, const std::vector<std::uint8_t>& target, int patterns)
{
    for (int p = 0; p < patterns; ++p) {
        const std::uint8_t* pattern = target.data() + kVornHeaderSize + static_cast<std::size_t>(p) * kVornPatternSize;
        for (std::size_t cell = 0; cell < kVornRows * kVornChannels; ++cell) {
            const std::uint8_t* bytes = pattern + cell * kVornCellSize;
            if (cell % kVornChannels >= state.channelMode)
                check(std::memcmp(bytes, kEmptyCell.bytes, kVornCellSize) == 0, "unused channels stay empty");
            const int note = bytes[0] >> 2;
            check(note <= 60 || note == kNoNote, "note in range");
            check((bytes[1] & 0x0F) <= 'P' - 'A', "command in range");
        }
    }
    for (const std::uint8_t row : state.vornHeader.breakRows)
        check(row < kVornRows, "break row in range");
}

void checkComplete(const ConversionState& state, const std::uint8_t* data, std::size_t size,
                   const std::vector<std::uint8_t>& target)
{
    const int patterns = patternCount(state.modHeader);
    const std::size_t dataStart = kVornHeaderSize + static_cast<std::size_t>(patterns) * kVornPatternSize;
    check(target.size() >= dataStart, "header and every pattern written");
    const VornHeader& header = state.vornHeader;
    check(std::memcmp(target.data(), &header, sizeof header) == 0, "the header on file is the final one");
    check(readLittleEndian32(header.fileSize) == target.size(), "file size field");

    std::uint64_t lengths = 0;
    for (const VornSampleInfo& sample : header.samples)
        lengths += readLittleEndian32(sample.length);
    check(lengths == target.size() - dataStart, "sample lengths sum to the sample data");
    check(lengths == static_cast<std::uint64_t>(state.sampleTotal), "sample total");
    check(header.sizeClass == static_cast<std::uint8_t>(lengths >> 18), "size class");
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
        const std::uint32_t loop = readLittleEndian32(header.samples[s].loopStart);
        check(loop == kNoLoop || loop < 0x20000, "loop start");
    }
    for (std::size_t s = kModSampleCount; s < kVornSampleCount; ++s)
        check(readLittleEndian32(header.samples[s].length) == 0, "records 32 to 64 stay empty");

    checkPatterns(state, target, patterns);
    const std::size_t channels = state.channelMode;
    checkSamples(state, data, size, kModHeaderSize + static_cast<std::size_t>(patterns) * channels * 256, target,
                 dataStart);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto state = std::make_unique<ConversionState>();
    std::string output;
    Console console;
    console.capture = &output;
    state->console = &console;
    state->source.fd = memoryFile(data, size);
    state->target.fd = memoryFile(nullptr, 0);
    const bool limited = size >= 5 && data[0] == 'W' && data[1] == '!';
    if (limited)
        state->target.writeLimit = std::uint64_t{data[2]} << 16 | std::uint64_t{data[3]} << 8 | data[4];
    const std::uint64_t limit = state->target.writeLimit;

    // The stages in the driver's order.
    const bool recognised = convertHeader(*state);
    if (recognised && !state->writeFailed)
        convertPatterns(*state);
    if (recognised && !state->writeFailed)
        convertSamples(*state);

    // Read back through a second descriptor once the file layer has closed the
    // target, so whatever it still held has reached the file.
    const int targetCopy = ::dup(state->target.fd);
    check(targetCopy >= 0, "dup");
    closeBlockFile(state->source);
    check(closeBlockFile(state->target), "closing the target");
    const std::vector<std::uint8_t> target = fileBytes(targetCopy);
    ::close(targetCopy);
    if (!recognised) {
        check(target.empty(), "nothing written for an unrecognised source");
        check(output == "Not an regonised MOD module.\r\n", "unrecognised message");
    } else {
        check(size >= kModHeaderSize, "a short source is not recognised");
        check(output.rfind("converting ", 0) == 0, "recognition line");
        if (state->writeFailed) {
            // Only a spent limit makes a write come up short here.
            check(limited && state->target.writeLimit == 0 && target.size() <= limit, "short write");
        } else {
            checkComplete(*state, data, size, target);
        }
    }
    return 0;
}
