// How the cells of a row act over its ticks as ProTracker plays them: the
// pace of the row, the volume each channel is left with, and which effects
// act after the row's first tick. The pattern stage follows the volumes in
// file order to count what a Vorn note loses, the unrolling in play order to
// keep them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "formats/mod_layout.h"

namespace dod2izu {

constexpr int kStartSpeed = 6;
// At this tempo a source tick lasts a Vorn tick, a fiftieth of a second.
constexpr int kVornTempo = 125;

// The speed and tempo a song has reached, and the delay of the row at hand.
struct RowPace {
    int speed = kStartSpeed;           // ticks a row, 1 to 31 (to 255 in a 15-sample module)
    int tempo = kVornTempo;            // 32 to 255
    int delay = 0;                     // extra lengths of the row (EEx), 0 to 15
    bool tempos = true;                // false: every F but F00 sets the speed, as in a 15-sample module
};

// The pace a song of this kind starts at.
constexpr RowPace startingPace(ModKind kind)
{
    RowPace pace;
    pace.tempos = kind != ModKind::fifteenSample;
    return pace;
}

// Fxx sets the speed or the tempo from its row on (F00 neither), and the last
// EEx of a row is its delay, EE0 too. The caller clears the delay for each row.
constexpr void readPace(RowPace& pace, std::uint8_t effect, std::uint8_t parameter)
{
    if (effect == kSetSpeed) {
        if (pace.tempos && parameter >= kFirstTempo)
            pace.tempo = parameter;
        else if (parameter > 0)
            pace.speed = parameter;
    } else if (effect == kExtended && parameter >> 4 == kPatternDelay) {
        pace.delay = parameter & 0x0F;
    }
}

// What an effect does to the channel volume.
enum class VolumeAct : std::uint8_t {
    none,
    sets,                              // Cxx: to xx, at most 64
    moves,                             // EAx, EBx: up or down by x, once
    cuts,                              // ECx: to 0, if tick x comes within the row
    slides,                            // Axy, 5xy, 6xy: by a step on every tick but the first
};

// What an effect and its parameter do over a row's ticks.
struct TickRule {
    VolumeAct volume = VolumeAct::none;
    std::int8_t amount = 0;            // the volume set, the move, the tick of the cut or the step of a slide
    bool everyTick = false;            // acts on ticks after the row's first
};

// What an effect and its parameter do, worked out at compile time for the
// tables read by effect and parameter.
constexpr TickRule extendedTickRuleOf(std::uint8_t parameter)
{
    const auto x = static_cast<std::int8_t>(parameter & 0x0F);
    switch (parameter >> 4) {
    case kRetrigger: return {VolumeAct::none, 0, true};
    case kFineVolumeUp: return {VolumeAct::moves, x, false};
    case kFineVolumeDown: return {VolumeAct::moves, static_cast<std::int8_t>(-x), false};
    case kNoteCut: return {VolumeAct::cuts, x, true};
    case kNoteDelay: return {VolumeAct::none, 0, true};
    default: return {};
    }
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source cell's own pair
constexpr TickRule tickRuleFor(std::uint8_t effect, std::uint8_t parameter)
{
    const int high = parameter >> 4;
    // Up by the high nibble if it is not 0, else down by the low one.
    const auto step = static_cast<std::int8_t>(high > 0 ? high : -(parameter & 0x0F));
    switch (effect) {
    case kArpeggio: return {VolumeAct::none, 0, parameter != 0};  // 000 is no effect at all
    case kPortamentoUp:
    case kPortamentoDown:
    case kTonePortamento:
    case kVibrato:
    case kTremolo: return {VolumeAct::none, 0, true};
    case kTonePortamentoAndSlide:
    case kVibratoAndSlide:
    case kVolumeSlide: return {VolumeAct::slides, step, true};
    case kSetVolume: return {VolumeAct::sets, static_cast<std::int8_t>(std::min<int>(parameter, kFullVolume))};
    case kExtended: return extendedTickRuleOf(parameter);
    default: return {};
    }
}

// Every effect and parameter worked out once, as the effect table is.
extern const std::array<std::array<TickRule, 256>, 16> kTickRules;

inline const TickRule& tickRuleOf(std::uint8_t effect, std::uint8_t parameter)
{
    return kTickRules[effect & 0x0F][parameter];
}

// A sample's volume as a player takes it, 0 to 64; a number without a record has none.
constexpr int sampleVolumeOf(const ModHeader& header, std::uint8_t sample)
{
    if (sample == 0 || sample > kModSampleCount)
        return 0;
    return std::min<int>(header.samples[sample - 1].volume, kFullVolume);
}

// The channel volume after a cell: its sample number sets it to the sample's
// (`givenVolume`, or -1 for a cell without one), then its effect acts.
inline int volumeAfter(int volume, int givenVolume, std::uint8_t effect, std::uint8_t parameter,
                        const RowPace& pace)
{
    if (givenVolume >= 0)
        volume = givenVolume;
    const TickRule& rule = tickRuleOf(effect, parameter);
    switch (rule.volume) {
    case VolumeAct::sets: return rule.amount;
    case VolumeAct::moves: volume += rule.amount; break;
    case VolumeAct::cuts: volume = rule.amount < pace.speed ? 0 : volume; break;
    case VolumeAct::slides: volume += rule.amount * (pace.speed - 1) * (pace.delay + 1); break;
    case VolumeAct::none: return volume;
    }
    return std::clamp(volume, 0, kFullVolume);
}

// Whether a note without a sample number loses the channel's volume: a Vorn
// note starts at the volume of the sample it plays, unless its cell sets one.
inline bool resetsVolume(int volume, int playedVolume, std::uint8_t effect, std::uint8_t parameter)
{
    return volume != playedVolume && tickRuleOf(effect, parameter).volume != VolumeAct::sets;
}

} // namespace dod2izu
