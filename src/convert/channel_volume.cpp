#include "convert/channel_volume.h"

#include <cstddef>

namespace dod2izu {

namespace {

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

constexpr auto kRules = [] {
    std::array<std::array<TickRule, 256>, 16> rules{};
    for (std::size_t effect = 0; effect < rules.size(); ++effect) {
        for (std::size_t parameter = 0; parameter < rules[effect].size(); ++parameter)
            rules[effect][parameter] =
                tickRuleFor(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(parameter));
    }
    return rules;
}();

constexpr auto kFacts = [] {
    std::array<std::array<std::uint8_t, 256>, 16> facts{};
    for (std::size_t effect = 0; effect < facts.size(); ++effect) {
        for (std::size_t parameter = 0; parameter < facts[effect].size(); ++parameter) {
            const TickRule& rule = kRules[effect][parameter];
            facts[effect][parameter] = static_cast<std::uint8_t>((rule.volume != VolumeAct::none ? kMovesVolume : 0) |
                                                                 (rule.everyTick ? kActsEveryTick : 0));
        }
    }
    return facts;
}();

} // namespace

const std::array<std::array<TickRule, 256>, 16> kTickRules = kRules;
const std::array<std::array<std::uint8_t, 256>, 16> kTickFacts = kFacts;

} // namespace dod2izu
