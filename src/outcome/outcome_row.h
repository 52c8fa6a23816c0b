// The shape of the tables of outcomes, the engine's and the driver's of its
// files: for each way a module's run ends, one row with its message, where
// the console shows it and how the run counts it; and the outcome's line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace dod2izu {

// What stands before the message on the console.
enum class Lead : std::uint8_t {
    none,                              // straight on: nothing stands before it, or the recognition line
    lineEnd,                           // a line end: nothing was converted, the line stands apart
    lineFeed,                          // a bare LF, after the progress lines
};

// How the run's tally counts a module; a quiet run names the failures.
enum class Tallied : std::uint8_t { converted, skipped, failed };

// Of what an outcome tells: the source or the module, or the target, which a failure line then names.
enum class Of : std::uint8_t { module, target };

struct OutcomeRow {
    Lead lead;
    Tallied tallied;
    Of of;
    const char* message;               // "{channels}" and "{tag}" stand for the module's
};

// A table's row for one outcome, which is the row's place in the table.
template <typename Outcome>
struct OutcomeEntry {
    Outcome outcome;
    OutcomeRow row;
};

// Whether a table has a row for each of its `count` outcomes, in their order.
template <typename Outcome, std::size_t Rows>
constexpr bool inOrder(const OutcomeEntry<Outcome> (&table)[Rows], std::size_t count)
{
    for (std::size_t i = 0; i < Rows; ++i) {
        if (table[i].outcome != static_cast<Outcome>(i))
            return false;
    }
    return Rows == count;
}

// What a message may name of the module: a refusal its channels and tag.
struct ModuleDetails {
    std::size_t channels = 0;
    std::array<std::uint8_t, 4> tag{};
};

std::string messageOf(const OutcomeRow& row, const ModuleDetails& details);
// The line that closes a module's console, written once by whoever ends the
// module, led as its place asks: straight after what the console holds (in
// place of the recognition line, or after it), on a line of its own, or after
// the progress lines. Then the console is flushed.
void writeOutcome(Console& console, const OutcomeRow& row, const ModuleDetails& details = {});

} // namespace dod2izu
