// What the conversion could not carry over: each kind counted where it is
// lost, with the first place it happened, and told once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dod2izu {

enum class Loss : std::uint8_t {
    rowTimingOff,                      // only when the song is unrolled
    rowShorterThanTick,                // only when the song is unrolled
    rowTicksAtTempo,                   // only when the song is unrolled
    continuationRestart,               // only when the song is unrolled
    panning,
    positionJump,
    breakTargetRow,
    breakAfterPattern127,
    filter,
    glissandoControl,
    vibratoWaveform,
    finetuneCommand,
    patternLoop,
    tremoloWaveform,
    noteDelay,
    patternDelay,
    invertLoop,
    tonePortamentoOfSlide,
    vibratoOfSlide,
    tempo,
    stop,
    speedAbove16,
    volumeAbove64,
    noteWithoutSample,
    volumeReset,
    sampleWithoutNote,
    periodBetweenNotes,
    sampleVolumeAbove64,
    sampleNameCut,
    finetuneBaked,
    unheardData,                       // a 15-sample module's data before the loop start
    loopPastSampleEnd,
    songTitle,
    songCut,
    sourceEndsEarly,                   // counts the bytes missing, not places
    none,                              // not a loss; the count of kinds
};

constexpr std::size_t kLossKinds = static_cast<std::size_t>(Loss::none);

// Where a kind was first seen: a cell (pattern from 0, row, channel from 1),
// a played row (pattern and row), a sample (from 1) or a position of the
// order list (from 0); where the source ends, a pattern or else a sample.
struct LossPlace {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    int sample = 0;
    int position = 0;
};

enum class UnrollResult : std::uint8_t { notAsked, unrolled, notUnrolled };

// Why a song is not unrolled.
enum class UnrollFailure : std::uint8_t {
    none,
    tooManyRows,                       // the walk took it for a song that never ends
    tooManyPositions,
    tooManyPatterns,                   // a stored or a new one past the numbers an order entry gives
    breakRowPast127,                   // a new pattern that ends early where no pattern has a last row
};

// What the report and the report for scripts say of it.
const char* unrollFailureText(UnrollFailure failure);

struct UnrollOutcome {
    UnrollResult result = UnrollResult::notAsked;
    std::uint32_t positions = 0;
    std::uint32_t patternsAdded = 0;
    const char* reason = nullptr;      // why the song was not unrolled
};

struct LossReport {
    std::uint32_t counts[kLossKinds]{};
    LossPlace first[kLossKinds]{};
    UnrollOutcome unroll;
};

// `count` of a kind at once, the first of them at `first`.
inline void countLosses(LossReport& report, Loss kind, const LossPlace& first, std::uint32_t count)
{
    const auto k = static_cast<std::size_t>(kind);
    const std::uint32_t before = report.counts[k];
    report.counts[k] = before + count;
    if (before == 0 && count != 0)
        report.first[k] = first;
}

// One of a kind, at `place`.
inline void countLoss(LossReport& report, Loss kind, const LossPlace& place) { countLosses(report, kind, place, 1); }

// The report of a song that was unrolled: what its walk and its timing carry
// out is not lost, and the kinds counted as the song plays (`played`) stand
// for those counted in file order.
void reportUnrolled(LossReport& report, const LossReport& played);

// Which places of LossPlace a kind's line gives: a cell's pattern, row and
// channel, a played row's pattern and row, a sample, a position, where the
// source ends (the pattern, or else the sample, first not read whole), or none.
enum class PlaceKind : std::uint8_t { none, cell, row, sample, position, sourceEnd };

// A kind that occurred, as the report tells it: its line, and the report for
// scripts, are made from this alone.
struct LossEntry {
    const char* kind = "";             // the line's text before its count, or before the place it gives alone
    const char* unit = nullptr;        // what the count counts ("cell"); none: a kind told without a count
    PlaceKind place = PlaceKind::none;
    const char* detail = "";           // what the line says after its place
    const char* lead = nullptr;        // what comes before the place; none: ", first at ", or " at " without a count
    std::uint32_t count = 0;
    LossPlace first;
};

struct PlacePart {
    const char* name;                  // "pattern", "row", "channel", "sample" or "position"
    int value;
};

// Each kind that occurred, in the report's order.
std::vector<LossEntry> lossEntries(const LossReport& report);
// The parts of the entry's first place, in the order its line gives them.
std::vector<PlacePart> placeParts(const LossEntry& entry);
// Whether the song was unrolled, if that was asked for; then one line per kind
// that occurred, in the report's order, or "everything carried over".
std::vector<std::string> lossLines(const LossReport& report);

} // namespace dod2izu
