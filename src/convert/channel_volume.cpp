/*
 * Runs tickRuleFor at compile time for all 16 effects and 256 parameters, and exports the
 * resulting table, so that tickRuleOf needs only an index at run time.
 */
#include "convert/channel_volume.h"

#include <cstddef>

namespace dod2izu {

namespace {

constexpr auto kRules = [] {
    std::array<std::array<TickRule, 256>, 16> rules{};
    for (std::size_t effect = 0; effect < rules.size(); ++effect) {
        for (std::size_t parameter = 0; parameter < rules[effect].size(); ++parameter)
            rules[effect][parameter] =
                tickRuleFor(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(parameter));
    }
    return rules;
}();

} // namespace

const std::array<std::array<TickRule, 256>, 16> kTickRules = kRules;

} // namespace dod2izu
