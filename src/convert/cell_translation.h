// One 4-byte source cell into one 3-byte Vorn cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

namespace dod2izu {

struct VornCommand {
    char letter;                       // 'A' to 'P'; 'P' is no command
    std::uint8_t value;
};

// What an effect and its parameter become, and what of them the Vorn command
// leaves out; a break in a pattern without a break row loses more (countCellLosses).
// Four bytes, so that a cell's look-up is one load at a shifted index.
struct alignas(4) EffectRule {
    VornCommand command{};
    Loss loss = Loss::none;
};
static_assert(sizeof(EffectRule) == 4);

// Every 12-bit period has a note.
constexpr std::size_t kPeriodCount = 4096;
using EffectRules = std::array<std::array<EffectRule, 256>, 16>;
// The note of every period, and the rule of every effect and parameter,
// worked out once: a cell costs two look-ups.
extern const std::array<std::uint8_t, kPeriodCount> kNoteOfPeriod;
extern const EffectRules kEffectRules;
// The trackers of 15-sample modules had no tempo: every F but F00 sets the speed.
extern const EffectRules kFifteenSampleEffectRules;

inline const EffectRules& effectRulesOf(ModKind kind)
{
    return kind == ModKind::fifteenSample ? kFifteenSampleEffectRules : kEffectRules;
}

// Note number 0 to 60 of a period: the first table entry at or below it.
inline std::uint8_t periodToNote(std::uint16_t period)
{
    // Every period from 1712 up is the lowest note.
    return period < kPeriodCount ? kNoteOfPeriod[period] : 0;
}

// Effects 5, 6 and A: slide up by the high nibble, else down by the low one.
constexpr VornCommand convertVolumeSlide(std::uint8_t parameter)
{
    if ((parameter >> 4) != 0)
        return {'G', static_cast<std::uint8_t>(parameter >> 4)};
    return {'H', static_cast<std::uint8_t>(parameter & 0x0F)};
}

// The sample a note plays: the one given, which the channel then remembers,
// or else the one it remembers (0: none yet).
inline std::uint8_t playedSample(std::uint8_t& remembered, std::uint8_t given)
{
    if (given == 0)
        return remembered;
    remembered = given;
    return given;
}

// A pattern break: the cursor's row becomes the last of its pattern.
void recordBreak(ConversionState& state);

// `made` may hold anything when called; the cell's pattern, row and channel
// are the cursor's current ones, and `rules` the module's (effectRulesOf).
// Returns the sample the cell's note plays (0: it has no note, or the
// channel no sample yet), which the count of what it loses reads.
// Inline: it runs for every cell of every pattern.
inline std::uint8_t convertCell(ConversionState& state, const EffectRules& rules, const std::uint8_t* source,
                                VornCell& made)
{
    const ModCell cell = decodeModCell(source);
    std::uint8_t note = kNoNote;
    std::uint8_t sampleIndex = 0;
    std::uint8_t plays = 0;
    if (cell.period != 0) {
        plays = playedSample(state.cursor.lastSample[state.cursor.channel], cell.sample);
        // A note on a channel that never had a sample has nothing to play.
        if (plays != 0) {
            note = periodToNote(cell.period);
            sampleIndex = static_cast<std::uint8_t>(plays - 1);
        }
    }
    VornCommand command{'P', 0};
    if (cell.effect != 0 || cell.parameter != 0) {
        if (cell.effect == kPatternBreak)
            recordBreak(state);
        command = rules[cell.effect][cell.parameter].command;
    }
    made = encodeVornCell(note, sampleIndex, vornCommandCode(command.letter), command.value);
    return plays;
}

// What the conversion of the cursor's pattern loses, counted once it is
// converted, with the sample each cell's note plays as convertCell gave it
// (the cursor's `plays`).
void countPatternLosses(ConversionState& state, const EffectRules& rules, std::size_t channels);

} // namespace dod2izu
