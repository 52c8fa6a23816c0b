#include "convert/cell_translation.h"

#include <algorithm>
#include <iterator>

namespace dod2izu {

namespace {

// The walk through the period table done once for every 12-bit period, so a
// note costs one look-up.
constexpr std::array<std::uint8_t, kPeriodCount> kNotes = [] {
    std::array<std::uint8_t, kPeriodCount> notes{};
    for (std::size_t period = 0; period < notes.size(); ++period) {
        std::size_t note = 0;
        while (kPeriodTable[note] > period)
            ++note;
        notes[period] = static_cast<std::uint8_t>(note);
    }
    return notes;
}();

constexpr VornCommand convertExtendedEffect(std::uint8_t parameter)
{
    const auto x = static_cast<std::uint8_t>(parameter & 0x0F);
    switch (parameter >> 4) {
    case 0x1: return {'O', static_cast<std::uint8_t>(0x40 + x)};
    case 0x2: return {'O', static_cast<std::uint8_t>(0x50 + x)};
    case 0x9: return {'O', static_cast<std::uint8_t>(0xD0 + x)};
    case 0xA: return {'O', static_cast<std::uint8_t>(0x60 + x)};
    case 0xB: return {'O', static_cast<std::uint8_t>(0x70 + x)};
    // Note cut: the tick alone, without the C nibble, with its lowest bit set.
    case 0xC: return {'O', static_cast<std::uint8_t>(x | 0x01)};
    default: return {'P', 0};
    }
}

// The command of an effect and its parameter; the break is recorded apart.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source cell's own pair
constexpr VornCommand commandOf(std::uint8_t effect, std::uint8_t parameter)
{
    switch (effect) {
    case 0x0: return {'L', parameter};
    case 0x1: return {'A', parameter};
    case 0x2: return {'B', parameter};
    case 0x3: return {'C', parameter};
    case 0x4: return {'D', parameter};
    case 0x5:
    case 0x6:
    case 0xA: return convertVolumeSlide(parameter);
    case 0x7: return {'K', parameter};
    case 0x9: return {'M', parameter};
    case 0xC: return {'N', convertVolume(parameter)};
    case 0xE: return convertExtendedEffect(parameter);
    // Vorn holds speeds 1 to 16, so faster ones become 16; the stop (F00) and
    // a tempo (F20 and up) have no Vorn form.
    case 0xF:
        if (parameter == 0 || parameter >= 0x20)
            return {'P', 0};
        return {'O', vornSpeedValue(std::min<int>(parameter, kMaxVornSpeed))};
    default: return {'P', 0};  // 8, B and the break D have no Vorn command
    }
}

// Every effect and parameter worked out once: a look-up per cell instead of a
// branch that the mix of effects in a pattern keeps mispredicting.
constexpr auto kCommands = [] {
    std::array<std::array<VornCommand, 256>, 16> commands{};
    for (std::size_t effect = 0; effect < 16; ++effect) {
        for (std::size_t parameter = 0; parameter < 256; ++parameter)
            commands[effect][parameter] =
                commandOf(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(parameter));
    }
    return commands;
}();

constexpr Loss lossOfExtendedEffect(std::uint8_t parameter)
{
    switch (parameter >> 4) {
    case 0x0: return Loss::filter;
    case 0x3: return Loss::glissandoControl;
    case 0x4: return Loss::vibratoWaveform;
    case 0x5: return Loss::finetuneCommand;
    case 0x6: return Loss::patternLoop;
    case 0x7: return Loss::tremoloWaveform;
    case 0x8: return Loss::panning;
    case 0xD: return Loss::noteDelay;
    case 0xE: return Loss::patternDelay;
    case 0xF: return Loss::invertLoop;
    default: return Loss::none;
    }
}

// What the command of an effect leaves out; a break in patterns 0 to 127.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source cell's own pair
constexpr Loss lossOfEffect(std::uint8_t effect, std::uint8_t parameter)
{
    switch (effect) {
    case 0x5: return Loss::tonePortamentoOfSlide;
    case 0x6: return Loss::vibratoOfSlide;
    case 0x8: return Loss::panning;
    case 0xB: return Loss::positionJump;
    case 0xC: return parameter > 64 ? Loss::volumeAbove64 : Loss::none;
    case 0xD: return parameter != 0 ? Loss::breakTargetRow : Loss::none;
    case 0xE: return lossOfExtendedEffect(parameter);
    case 0xF:
        if (parameter == 0)
            return Loss::stop;
        if (parameter >= 0x20)
            return Loss::tempo;
        return parameter > kMaxVornSpeed ? Loss::speedAbove16 : Loss::none;
    default: return Loss::none;
    }
}

bool isTablePeriod(std::uint16_t period) { return kPeriodTable[periodToNote(period)] == period; }

void countCellLosses(LossReport& report, const ModCell& cell, std::uint8_t played, const LossPlace& place)
{
    auto count = [&](Loss kind) { countLoss(report, kind, place); };
    if (cell.period != 0 && played == 0)
        count(Loss::noteWithoutSample);
    if (cell.period == 0 && cell.sample != 0)
        count(Loss::sampleWithoutNote);
    if (cell.period != 0 && played != 0 && !isTablePeriod(cell.period))
        count(Loss::periodBetweenNotes);
    if (cell.effect == 0xD && place.pattern >= static_cast<int>(kBreakRowCount)) {
        count(Loss::breakAfterPattern127);
        return;
    }
    const Loss effectLoss = lossOfEffect(cell.effect, cell.parameter);
    if (effectLoss != Loss::none)
        count(effectLoss);
}

} // namespace

const std::array<std::uint8_t, kPeriodCount> kNoteOfPeriod = kNotes;
const std::array<std::array<VornCommand, 256>, 16> kCommandOfEffect = kCommands;

void recordBreak(ConversionState& state)
{
    // The table covers patterns 0 to 127 only; a break further on has nowhere to go.
    const int index = state.walk.pattern - 1;
    if (index < 0 || index >= static_cast<int>(kBreakRowCount))
        return;
    // A player leaves the pattern at its first break: later ones are never reached.
    std::uint8_t& last = state.vornHeader.breakRows[index];
    last = std::min(last, static_cast<std::uint8_t>(state.walk.row));
}

void countPatternLosses(ConversionState& state, std::size_t channels)
{
    // The pattern is converted after this, from the samples remembered before it.
    std::uint8_t remembered[kVornChannels];
    std::copy(std::begin(state.walk.lastSample), std::end(state.walk.lastSample), remembered);
    const std::uint8_t* source = state.walk.sourcePattern;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize) {
            const ModCell cell = decodeModCell(source);
            const std::uint8_t played = cell.period != 0 ? playedSample(remembered[channel], cell.sample) : 0;
            const LossPlace place{state.walk.pattern - 1, row, static_cast<int>(channel) + 1, 0};
            countCellLosses(state.losses, cell, played, place);
        }
    }
}

} // namespace dod2izu
