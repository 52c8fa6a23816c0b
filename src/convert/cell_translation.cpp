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

constexpr VornCommand kNoCommand{'P', 0};

constexpr EffectRule extendedRuleOf(std::uint8_t parameter)
{
    const auto x = static_cast<std::uint8_t>(parameter & 0x0F);
    switch (parameter >> 4) {
    case kFilter: return {kNoCommand, Loss::filter};
    case kFineSlideUp: return {{'O', static_cast<std::uint8_t>(0x40 + x)}};
    case kFineSlideDown: return {{'O', static_cast<std::uint8_t>(0x50 + x)}};
    case kGlissandoControl: return {kNoCommand, Loss::glissandoControl};
    case kVibratoWaveform: return {kNoCommand, Loss::vibratoWaveform};
    case kSetFinetune: return {kNoCommand, Loss::finetuneCommand};
    case kPatternLoop: return {kNoCommand, Loss::patternLoop};
    case kTremoloWaveform: return {kNoCommand, Loss::tremoloWaveform};
    case kCoarsePanning: return {kNoCommand, Loss::panning};
    case kRetrigger: return {{'O', static_cast<std::uint8_t>(0xD0 + x)}};
    case kFineVolumeUp: return {{'O', static_cast<std::uint8_t>(0x60 + x)}};
    case kFineVolumeDown: return {{'O', static_cast<std::uint8_t>(0x70 + x)}};
    // Note cut: the tick alone, without the C nibble, with its lowest bit set.
    case kNoteCut: return {{'O', static_cast<std::uint8_t>(x | 0x01)}};
    case kNoteDelay: return {kNoCommand, Loss::noteDelay};
    case kPatternDelay: return {kNoCommand, Loss::patternDelay};
    default: return {kNoCommand, Loss::invertLoop};  // kInvertLoop, the last a nibble holds
    }
}

// Vorn holds speeds 1 to 16, so slower ones become 16; the stop (F00) and a
// tempo (F20 and up, where the module has tempos) have no Vorn form.
constexpr EffectRule speedRuleOf(std::uint8_t parameter, bool tempos)
{
    if (parameter == 0)
        return {kNoCommand, Loss::stop};
    if (tempos && parameter >= kFirstTempo)
        return {kNoCommand, Loss::tempo};
    return {{'O', vornSpeedValue(std::min<int>(parameter, kMaxVornSpeed))},
            parameter > kMaxVornSpeed ? Loss::speedAbove16 : Loss::none};
}

// The command of an effect and its parameter, and what of them it loses; the
// break itself is recorded apart.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the source cell's own pair
constexpr EffectRule ruleOf(std::uint8_t effect, std::uint8_t parameter, bool tempos)
{
    switch (effect) {
    case kArpeggio: return {{'L', parameter}};
    case kPortamentoUp: return {{'A', parameter}};
    case kPortamentoDown: return {{'B', parameter}};
    case kTonePortamento: return {{'C', parameter}};
    case kVibrato: return {{'D', parameter}};
    case kTonePortamentoAndSlide: return {convertVolumeSlide(parameter), Loss::tonePortamentoOfSlide};
    case kVibratoAndSlide: return {convertVolumeSlide(parameter), Loss::vibratoOfSlide};
    case kTremolo: return {{'K', parameter}};
    case kPanning: return {kNoCommand, Loss::panning};
    case kSampleOffset: return {{'M', parameter}};
    case kVolumeSlide: return {convertVolumeSlide(parameter)};
    case kPositionJump: return {kNoCommand, Loss::positionJump};
    case kSetVolume: return {{'N', convertVolume(parameter)}, parameter > kFullVolume ? Loss::volumeAbove64 : Loss::none};
    case kPatternBreak: return {kNoCommand, parameter != 0 ? Loss::breakTargetRow : Loss::none};
    case kExtended: return extendedRuleOf(parameter);
    default: return speedRuleOf(parameter, tempos);  // kSetSpeed, the last a nibble holds
    }
}

// Every effect and parameter worked out once: a look-up per cell instead of a
// branch that the mix of effects in a pattern keeps mispredicting.
constexpr EffectRules rulesOf(bool tempos)
{
    EffectRules rules{};
    for (std::size_t effect = 0; effect < rules.size(); ++effect) {
        for (std::size_t parameter = 0; parameter < rules[effect].size(); ++parameter)
            rules[effect][parameter] =
                ruleOf(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(parameter), tempos);
    }
    return rules;
}

constexpr EffectRules kRules = rulesOf(true);
constexpr EffectRules kFifteenSampleRules = rulesOf(false);

bool isTablePeriod(std::uint16_t period) { return kPeriodTable[periodToNote(period)] == period; }

void countCellLosses(LossReport& report, const EffectRules& rules, const ModCell& cell, std::uint8_t played,
                     bool volumeReset, const LossPlace& place)
{
    auto count = [&](Loss kind) { countLoss(report, kind, place); };
    if (cell.period != 0 && played == 0)
        count(Loss::noteWithoutSample);
    if (volumeReset)
        count(Loss::volumeReset);
    if (cell.period == 0 && cell.sample != 0)
        count(Loss::sampleWithoutNote);
    if (cell.period != 0 && played != 0 && !isTablePeriod(cell.period))
        count(Loss::periodBetweenNotes);
    if (cell.effect == kPatternBreak && !hasBreakRow(static_cast<std::size_t>(place.pattern))) {
        count(Loss::breakAfterPattern127);
        return;
    }
    const Loss effectLoss = rules[cell.effect][cell.parameter].loss;
    if (effectLoss != Loss::none)
        count(effectLoss);
}

} // namespace

const std::array<std::uint8_t, kPeriodCount> kNoteOfPeriod = kNotes;
const EffectRules kEffectRules = kRules;
const EffectRules kFifteenSampleEffectRules = kFifteenSampleRules;

void recordBreak(ConversionState& state)
{
    // A break in a pattern without a break row has nowhere to go.
    const int pattern = state.cursor.pattern;
    if (pattern < 0 || !hasBreakRow(static_cast<std::size_t>(pattern)))
        return;
    // A player leaves the pattern at its first break: later ones are never reached.
    std::uint8_t& last = state.vornHeader.breakRows[pattern];
    last = std::min(last, static_cast<std::uint8_t>(state.cursor.row));
}

void countPatternLosses(ConversionState& state, const EffectRules& rules, std::size_t channels)
{
    PatternCursor& cursor = state.cursor;
    const std::uint8_t* plays = cursor.plays;
    const std::uint8_t* source = cursor.sourcePattern;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        // The row's speed and delay first: a slide or a cut acts over the whole row.
        cursor.pace.delay = 0;
        for (const std::uint8_t* cell = source; cell != source + channels * kModCellSize; cell += kModCellSize)
            readPace(cursor.pace, modCellEffect(cell), cell[3]);
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize) {
            const ModCell cell = decodeModCell(source);
            const std::uint8_t played = *plays++;
            std::uint8_t& volume = cursor.volume[channel];
            const bool volumeReset = cell.period != 0 && cell.sample == 0 && played != 0 &&
                                     resetsVolume(volume, sampleVolumeOf(state.modHeader, played), cell.effect,
                                                  cell.parameter);
            const LossPlace place{cursor.pattern, row, static_cast<int>(channel) + 1, 0};
            countCellLosses(state.losses, rules, cell, played, volumeReset, place);
            const int given = cell.sample != 0 ? sampleVolumeOf(state.modHeader, cell.sample) : -1;
            volume = static_cast<std::uint8_t>(volumeAfter(volume, given, cell.effect, cell.parameter, cursor.pace));
        }
    }
}

} // namespace dod2izu
