// libFuzzer target: any bytes as a source module, converted every way the
// engine runs: through the library call that others use, normally and
// unrolled, and through the file source and sink, without a limit and with the
// one the title asks for. Besides what the sanitizers catch, it checks what a
// finished target must hold and what the ways must agree on (fuzz/README.md).
//
// The converter never reads the title, so its first bytes steer the limits:
// "R!" or "W!" and three bytes, big-endian, are the bytes that the source's
// reads or the target's writes may move.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "convert/sample_conversion.h"
#include "convert/song_walk.h"
#include "convert/stage_runner.h"
#include "dod2izu/dod2izu.h"
#include "unrolled_song.h"
#include "vorn_expectations.h"

using namespace dod2izu;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Date kDate{2026, 12, 22};
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// A broken invariant is thrown: the fuzzer takes it for a crash, and the test
// suite, which runs the kept inputs through here too, names the input.
[[noreturn]] void fail(const std::string& what) { throw std::logic_error("invariant broken: " + what); }

void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool same(const Result& a, const Result& b)
{
    return a.outcome == b.outcome && a.converted == b.converted && a.module == b.module && a.console == b.console &&
           a.losses == b.losses;
}

std::string counted(std::size_t count, const std::string& unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

const VornHeader& headerOf(const Bytes& target) { return *reinterpret_cast<const VornHeader*>(target.data()); }

// ---- What a finished target holds, against its source ----

// What the sample stage must produce from the source bytes behind the patterns.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): where the data starts in the source, then in the target
void checkSamples(const ModHeader& source, ModKind kind, std::span<const std::uint8_t> input, std::size_t sampleStart,
                  const Bytes& target, std::size_t dataStart)
{
    std::size_t at = std::min(sampleStart, input.size());   // where the source stands
    std::size_t out = dataStart;                            // where the sample's data begins in the target
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
        const ModSampleInfo& info = source.samples[s];
        const auto [length, loopStart, loopLength, unheard] = sampleSizes(info, kind);
        at += std::min<std::size_t>(unheard, input.size() - at);
        std::uint32_t used = length;
        if (loopLength > 2 && length >= loopStart + loopLength)
            used = loopStart + loopLength;
        const std::size_t got = std::min<std::size_t>(used, input.size() - at);
        const VornSampleInfo& record = headerOf(target).samples[s];
        const std::uint32_t written = readLittleEndian32(record.length);
        const int finetune = finetuneOf(info);
        if (finetune == 0) {
            check(written == got, "finetune 0 copies every byte");
            check(std::equal(input.begin() + static_cast<std::ptrdiff_t>(at),
                             input.begin() + static_cast<std::ptrdiff_t>(at + got),
                             target.begin() + static_cast<std::ptrdiff_t>(out)),
                  "finetune 0 copies the bytes unchanged");
        } else {
            // Every chunk restarts at position 0: at most one extra byte per chunk either way.
            const std::size_t chunks = (got + kChunkSize - 1) / kChunkSize;
            const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
            const double expected = static_cast<double>(got) / step;
            const auto slack = static_cast<double>(chunks + 1);
            check(written + slack >= expected && written <= expected + slack, "resampled length");
        }
        const std::uint32_t loop = readLittleEndian32(record.loopStart);
        check(loop == kNoLoop || loop < written, "a loop starts inside its sample");
        check(std::equal(record.name, record.name + 19, info.name), "sample name");
        at += std::min<std::size_t>(length, input.size() - at);
        out += written;
    }
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): counts of patterns and of channels
void checkPatterns(const Bytes& target, std::size_t patterns, std::size_t channels, bool unrolled)
{
    for (std::size_t p = 0; p < patterns; ++p) {
        const std::uint8_t* pattern = target.data() + kVornHeaderSize + p * kVornPatternSize;
        for (std::size_t cell = 0; cell < kVornRows * kVornChannels; ++cell) {
            const std::uint8_t* bytes = pattern + cell * kVornCellSize;
            // Unrolling may put a speed into a channel the source lacks.
            if (cell % kVornChannels >= channels && !unrolled)
                check(std::memcmp(bytes, kEmptyCell.bytes, kVornCellSize) == 0, "unused channels stay empty");
            const int note = bytes[0] >> 2;
            check(note <= 60 || note == kNoNote, "note in range");
        }
    }
    for (const std::uint8_t row : headerOf(target).breakRows)
        check(row < kVornRows, "break row in range");
    for (const std::uint8_t order : headerOf(target).orders)
        check(order == 0xFF || order < patterns, "orders name stored patterns");
}

// The source's header as the stages read it: the 31-sample one of the same
// song, with one order entry to each pattern; its layout as the whole input's
// size settles it.
ModLayout readHeader(std::span<const std::uint8_t> input, ModHeader& source)
{
    std::memcpy(&source, input.data(), sizeof source);
    ModLayout layout = probeModLayout(source);
    const std::uint64_t size = input.size();
    const std::optional<std::uint64_t> wow = layout.kind == ModKind::tagged ? wowProbeOffset(source, size) : std::nullopt;
    if (wow && holdsWowCells(input.data() + *wow))
        layout = wowLayout(source);
    if (layout.kind == ModKind::pairedHalves)
        halvePairedOrders(source);
    if (layout.kind == ModKind::notRecognised && input.size() >= kFifteenSampleHeaderSize + kFifteenSamplePatternSize) {
        FifteenSampleHeader fifteen{};
        std::memcpy(&fifteen, input.data(), sizeof fifteen);
        const ModLayout fifteenLayout = probeFifteenSampleLayout(fifteen, input.data() + kFifteenSampleHeaderSize);
        ModHeader widened{};
        widenFifteenSampleHeader(fifteen, widened);
        if (fifteenLayout.kind == ModKind::fifteenSample && fifteenSampleSizeFits(fifteenLayout, widened, size)) {
            layout = fifteenLayout;
            source = widened;
        }
    }
    if (layout.kind != ModKind::notRecognised && layout.kind != ModKind::tooManyChannels)
        fitPatternCount(layout, source, size);
    return layout;
}

// The patterns a finished target holds: what is not sample data.
std::size_t patternsIn(const Bytes& target)
{
    std::uint64_t lengths = 0;
    for (const VornSampleInfo& sample : headerOf(target).samples)
        lengths += readLittleEndian32(sample.length);
    return static_cast<std::size_t>((target.size() - kVornHeaderSize - lengths) / kVornPatternSize);
}

void checkComplete(std::span<const std::uint8_t> input, const Bytes& target, bool unrolled)
{
    ModHeader source{};
    const ModLayout layout = readHeader(input, source);
    check(layout.kind != ModKind::notRecognised && layout.kind != ModKind::tooManyChannels, "a layout that converts");
    check(target.size() >= kVornHeaderSize, "a header");
    const VornHeader& header = headerOf(target);
    check(readLittleEndian32(header.fileSize) == target.size(), "file size field");
    std::uint64_t lengths = 0;
    for (const VornSampleInfo& sample : header.samples)
        lengths += readLittleEndian32(sample.length);
    check(header.sizeClass == static_cast<std::uint8_t>(lengths >> 18), "size class");
    for (std::size_t s = kModSampleCount; s < kVornSampleCount; ++s)
        check(readLittleEndian32(header.samples[s].length) == 0, "records 32 to 64 stay empty");

    // Unrolling adds whole patterns behind the stored ones.
    check(target.size() >= kVornHeaderSize + lengths, "room for the patterns");
    const std::size_t patternBytes = target.size() - kVornHeaderSize - lengths;
    check(patternBytes % kVornPatternSize == 0, "whole patterns");
    const std::size_t patterns = patternBytes / kVornPatternSize;
    check(unrolled ? patterns >= layout.patternCount : patterns == layout.patternCount, "every stored pattern");
    check(patterns <= 256, "pattern numbers fit");
    checkPatterns(target, patterns, layout.channels, unrolled);
    checkSamples(source, layout.kind, input, layout.patternStart + layout.patternCount * layout.patternSize, target,
                 kVornHeaderSize + patternBytes);
}

// The library call's result, with or without a module.
void checkNormal(std::span<const std::uint8_t> input, const Result& result)
{
    if (!result.converted) {
        check(result.module.empty(), "nothing for an unrecognised source");
        const std::string wider = " module: more channels than the 8 Vorn holds.\r\n";
        const std::string empty = "...\r\nsong cut at position 0: pattern 255 has no Vorn number\r\n";
        check((result.outcome == Outcome::notRecognised && result.console == "Not an regonised MOD module.\r\n") ||
                  (result.outcome == Outcome::tooManyChannels && endsWith(result.console, wider) &&
                   result.console.find('\n') == result.console.size() - 1) ||
                  (result.outcome == Outcome::emptySong && result.console.starts_with("converting ") &&
                   endsWith(result.console, empty) && result.console.find('\n') == result.console.size() - empty.size() + 4),
              "unrecognised message");
        check(result.losses.empty(), "no report after a failure");
        return;
    }
    check(result.outcome == Outcome::converted, "the outcome of a conversion");
    check(input.size() >= kModHeaderSize, "a short source is not recognised");
    check(result.console.starts_with("converting "), "recognition line");
    check(endsWith(result.console, "\nSuccessfully converted.\r\n"), "closing line");
    check(!result.losses.empty(), "a report");
    checkComplete(input, result.module, false);
}

// ---- Unrolling, against the normal conversion ----

// The song as the engine walks it to unroll it: walkSong on the header as
// the stages read it and on the source cells of every stored pattern, as the
// pattern stage takes them (an FLT8 or EXO8 pattern from its two halves, the
// cells past a cut source empty).
SourceSong engineSong(std::span<const std::uint8_t> input)
{
    ModHeader header{};
    const ModLayout layout = readHeader(input, header);
    auto cells = std::make_shared<SongCells>();
    cells->channels = layout.channels;
    std::fill(std::begin(cells->slot), std::end(cells->slot), std::int16_t{-1});
    cells->cells.resize(layout.patternCount * layout.patternSize);
    for (std::size_t p = 0; p < layout.patternCount; ++p) {
        cells->slot[p] = static_cast<std::int16_t>(p);
        const std::size_t at = std::min(input.size(), layout.patternStart + p * layout.patternSize);
        const std::span<const std::uint8_t> stored = input.subspan(at, std::min(layout.patternSize, input.size() - at));
        std::uint8_t* pattern = cells->cells.data() + p * layout.patternSize;
        if (layout.kind == ModKind::pairedHalves)
            joinPatternHalves(stored, pattern);
        else
            std::copy(stored.begin(), stored.end(), pattern);
    }
    std::vector<PlayedRow> played;
    check(walkSong(header, layout.kind, *cells, played), "the walk of a song that was unrolled");
    SourceSong song;
    song.rows.reserve(played.size());
    for (const PlayedRow& p : played)
        song.rows.push_back({p.pattern, p.row, p.speed, p.delay, p.tempo});
    song.channels = static_cast<int>(layout.channels);
    song.storedPatterns = static_cast<int>(layout.patternCount);
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern, its row and a channel, as everywhere
    song.cell = [cells](int pattern, int row, int channel) {
        const ModCell cell = decodeModCell(songRow(*cells, pattern, row) + static_cast<std::size_t>(channel) * kModCellSize);
        return SourceCell{cell.period, cell.sample, cell.effect, cell.parameter};
    };
    for (std::size_t s = 0; s < song.sampleVolumes.size(); ++s)
        song.sampleVolumes[s] = header.samples[s].volume;
    return song;
}

// The console goes on counting patterns over the added ones.
std::string consoleWithAdded(const std::string& normal, std::size_t stored, std::size_t added)
{
    const std::string last = patternLine(static_cast<int>(stored), static_cast<long>(stored * kVornPatternSize));
    std::string lines;
    for (std::size_t p = stored + 1; p <= stored + added; ++p)
        lines += patternLine(static_cast<int>(p), static_cast<long>(p * kVornPatternSize));
    std::string expected = normal;
    const std::size_t at = expected.find(last);
    if (at != std::string::npos)
        expected.insert(at + last.size(), lines);
    return expected;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): counts of patterns and of positions
void checkAddedPatterns(const Bytes& vrn, std::size_t stored, std::size_t added, std::size_t positions)
{
    const VornHeader& header = headerOf(vrn);
    const std::uint8_t* orders = header.orders;
    std::set<std::string> derived;
    for (std::size_t p = stored; p < stored + added; ++p) {
        const auto* at = reinterpret_cast<const char*>(vrn.data() + kVornHeaderSize + p * kVornPatternSize);
        std::string pattern(at, kVornPatternSize);
        pattern += static_cast<char>(p < kBreakRowCount ? header.breakRows[p] : kDefaultBreakRow);
        check(derived.insert(pattern).second, "an added pattern is written once, however often it plays");
        check(std::find(orders, orders + positions, p) != orders + positions, "an added pattern plays");
    }
}

void checkUnrolled(std::span<const std::uint8_t> input, const Result& normal, const Result& unrolled)
{
    if (!normal.converted) {
        check(same(unrolled, normal), "a refused source is refused unrolled too");
        return;
    }
    check(unrolled.converted && !unrolled.losses.empty(), "an unrolled run converts and reports");
    checkComplete(input, unrolled.module, true);
    const std::string& said = unrolled.losses.front();
    if (said.starts_with("song not unrolled: ")) {
        check(unrolled.module == normal.module && unrolled.console == normal.console,
              "\"not unrolled\" gives exactly the normal conversion");
        check(std::equal(unrolled.losses.begin() + 1, unrolled.losses.end(), normal.losses.begin(), normal.losses.end()),
              "\"not unrolled\" reports what the normal conversion drops");
        return;
    }
    const Bytes& vrn = unrolled.module;
    const Bytes& plain = normal.module;
    check(vrn.size() >= plain.size() && (vrn.size() - plain.size()) % kVornPatternSize == 0, "whole patterns added");
    const std::size_t added = (vrn.size() - plain.size()) / kVornPatternSize;
    const std::size_t stored = patternsIn(plain);
    const std::uint8_t* orders = headerOf(vrn).orders;
    const auto positions = static_cast<std::size_t>(std::find(orders, orders + kVornOrderCount, kVornOrderEnd) - orders);
    check(said == "song unrolled: " + counted(positions, "position") + ", " + counted(added, "pattern") + " added",
          "the report says what was unrolled");

    // The header is the normal one but for the size, the orders and the added patterns' break rows.
    const std::size_t breakRows = offsetof(VornHeader, breakRows);
    check(std::equal(vrn.begin(), vrn.begin() + offsetof(VornHeader, fileSize), plain.begin()) &&
              std::equal(vrn.begin() + offsetof(VornHeader, formatTag), vrn.begin() + offsetof(VornHeader, orders),
                         plain.begin() + offsetof(VornHeader, formatTag)) &&
              std::equal(vrn.begin() + static_cast<std::ptrdiff_t>(breakRows),
                         vrn.begin() + static_cast<std::ptrdiff_t>(breakRows + std::min(stored, kBreakRowCount)),
                         plain.begin() + static_cast<std::ptrdiff_t>(breakRows)),
          "the normal conversion's header");
    const auto normalEnd = static_cast<std::ptrdiff_t>(kVornHeaderSize + stored * kVornPatternSize);
    check(std::equal(vrn.begin() + static_cast<std::ptrdiff_t>(offsetof(VornHeader, samples)), vrn.begin() + normalEnd,
                     plain.begin() + static_cast<std::ptrdiff_t>(offsetof(VornHeader, samples))),
          "the normal patterns stay in place, after the normal sample records");
    check(std::equal(vrn.begin() + normalEnd + static_cast<std::ptrdiff_t>(added * kVornPatternSize), vrn.end(),
                     plain.begin() + normalEnd, plain.end()),
          "the samples are the normal conversion's");
    checkAddedPatterns(vrn, stored, added, positions);
    check(unrolled.console == consoleWithAdded(normal.console, stored, added), "the console counts the added patterns");

    const UnrolledPlay play = playUnrolled(engineSong(input), plain, vrn);
    if (!play.fault.empty())
        fail("the Vorn order plays the rows of the song walk, each with its continuation rows: " + play.fault);
    // The report counts the rows and cells the song played as the walk found them.
    const std::string fault = playedKindsFault(unrolled.losses, play);
    if (!fault.empty())
        fail("the kinds counted as the song plays: " + fault);
}

// ---- The stages on files and with limits ----

struct Limits {
    std::uint64_t read = kNoLimit;
    std::uint64_t write = kNoLimit;
};

Limits limitsOf(std::span<const std::uint8_t> input)
{
    Limits limits;
    if (input.size() < 5 || input[1] != '!')
        return limits;
    const std::uint64_t limit = std::uint64_t{input[2]} << 16 | std::uint64_t{input[3]} << 8 | input[4];
    if (input[0] == 'R')
        limits.read = limit;
    if (input[0] == 'W')
        limits.write = limit;
    return limits;
}

// A run of the stages: the result as the library call gives it, but with
// `module` holding whatever the target holds, converted or not.
struct Run {
    Result result;
    std::uint64_t length = 0;          // the bytes the sink took
    std::uint64_t limitLeft = 0;       // of its write limit
};

// The library call's conversion on the source and sink given: the one place
// the harness goes past the library call itself.
void runStagesOn(ByteSource& source, ByteSink& sink, bool unroll, Run& run)
{
    Options options;
    options.date = kDate;
    options.unroll = unroll;
    convertAsLibrary(source, sink, options, run.result);
    run.length = sink.length;
    run.limitLeft = sink.writeLimit;
}

Result convertInMemory(std::span<const std::uint8_t> input, bool unroll)
{
    Options options;
    options.date = kDate;
    options.unroll = unroll;
    return convert(input, options);
}

Run runInMemory(std::span<const std::uint8_t> input, bool unroll, Limits limits)
{
    Run run;
    ByteSource source = memorySource(input);
    ByteSink sink = memorySink(run.result.module);
    source.readLimit = limits.read;
    sink.writeLimit = limits.write;
    runStagesOn(source, sink, unroll, run);
    run.result.module.resize(run.length);
    return run;
}

// The source and the target as files in memory, made once.
struct Memfds {
    int source = ::memfd_create("source", MFD_CLOEXEC);
    int target = ::memfd_create("target", MFD_CLOEXEC);
};

const Memfds& memfds()
{
    static const Memfds files;
    check(files.source >= 0 && files.target >= 0, "memfd_create");
    return files;
}

void putSource(std::span<const std::uint8_t> input)
{
    const int fd = memfds().source;
    check(::ftruncate(fd, 0) == 0, "the source file is emptied");
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t put = ::pwrite(fd, input.data() + done, input.size() - done, static_cast<off_t>(done));
        check(put > 0, "the source file is written");
        done += static_cast<std::size_t>(put);
    }
}

Bytes fileBytes(int fd)
{
    struct stat info {};
    check(::fstat(fd, &info) == 0, "fstat");
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        check(got > 0, "the target file is read");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

// The file source and sink of a run of many modules: made for the first, and
// pointed at the files of each one after it with their blocks kept.
struct Streams {
    ByteSource source;
    ByteSink sink;
    bool made = false;
};

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source, then the target, as everywhere
void openFiles(Streams& streams, int source, int target)
{
    if (!streams.made) {
        streams.source = fileSource(source);
        streams.sink = fileSink(target);
        streams.made = true;
        return;
    }
    reuseForFile(streams.source, source);
    reuseForFile(streams.sink, target);
}

// As the tool runs a module: the source closed after it, the target closed
// once it is converted, or else abandoned. Each run has descriptors of its own.
Run runOnFiles(Streams& streams, bool unroll, Limits limits)
{
    const Memfds& files = memfds();
    check(::lseek(files.source, 0, SEEK_SET) == 0 && ::ftruncate(files.target, 0) == 0 &&
              ::lseek(files.target, 0, SEEK_SET) == 0,
          "the files are rewound");
    openFiles(streams, ::dup(files.source), ::dup(files.target));
    check(streams.source.fd >= 0 && streams.sink.fd >= 0, "dup");
    streams.source.readLimit = limits.read;
    streams.sink.writeLimit = limits.write;
    Run run;
    runStagesOn(streams.source, streams.sink, unroll, run);
    closeSource(streams.source);
    if (run.result.converted)
        check(closeSink(streams.sink), "a converted target closes");
    else
        abandonSink(streams.sink);
    run.result.module = fileBytes(files.target);
    return run;
}

// A limit changes a run only by failing it, once it is spent, and it fails a
// run on memory as it fails it on files.
void checkLimited(const Run& memory, const Run& file, const Result& full, Limits limits)
{
    check(memory.result.converted == file.result.converted && memory.result.console == file.result.console &&
              memory.result.losses == file.result.losses,
          "a limit fails a run on memory and on files alike");
    const bool reads = limits.read != kNoLimit;
    if (!reads && full.converted)
        check(memory.result.converted == (limits.write >= full.module.size() + kVornHeaderRewriteSize),
              "a write limit fails exactly the runs that write more");
    for (const Run* run : {&memory, &file}) {
        const Result& result = run->result;
        if (result.converted) {
            check(same(result, full), "a limit that is not reached changes nothing");
            continue;
        }
        if (!full.converted && result.console == full.console)
            continue;                  // refused before the limit is reached
        check(endsWith(result.console, reads ? "Error reading MOD file.\r\n" : "Error writing VRN file.\r\n"),
              "the error the limit stands for");
        if (reads)
            continue;
        check(run->limitLeft == 0, "only a spent limit makes a write come up short");
        check(result.module.size() <= run->length && run->length <= limits.write, "no byte past the limit");
        check(run->length <= full.module.size(), "a short write stops inside the target");
        // The header is written again at the end; everything after it is written once.
        if (result.module.size() > kVornHeaderSize)
            check(std::equal(result.module.begin() + kVornHeaderSize, result.module.end(),
                             full.module.begin() + kVornHeaderSize),
                  "what a short write leaves after the header is the target's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const Result normal = convertInMemory(input, false);
    check(same(convertInMemory(input, false), normal), "the same bytes twice");
    checkNormal(input, normal);
    const Result unrolled = convertInMemory(input, true);
    checkUnrolled(input, normal, unrolled);

    putSource(input);
    Streams streams;
    const Limits limits = limitsOf(input);
    for (const bool unroll : {false, true}) {
        const Result& full = unroll ? unrolled : normal;
        check(same(runOnFiles(streams, unroll, {}).result, full), "memory and file give the same bytes");
        if (limits.read != kNoLimit || limits.write != kNoLimit)
            checkLimited(runInMemory(input, unroll, limits), runOnFiles(streams, unroll, limits), full, limits);
    }
    return 0;
}
