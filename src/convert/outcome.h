// How a module's run ends, and the one table of what each outcome says, where
// the console shows it and how the run counts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "dod2izu/dod2izu.h"

namespace dod2izu {

// The engine ends a conversion with one of the first seven, which the library
// call gives as the Outcome of the same name; the driver, which finds and
// writes the files, adds the rest.
enum class ModuleOutcome : std::uint8_t {
    converted,
    notRecognised,
    tooManyChannels,
    readError,
    writeError,
    invalidDate,                       // a given date the header cannot hold: nothing is read
    emptySong,                         // the first position plays pattern 255, which no Vorn order holds
    sourceNotFound,
    targetNotCreated,
    targetTerminal,                    // a terminal at the target's path, which takes no module
    targetExists,                      // -n: a name stands at the target before the source is read
    targetTaken,                       // -n: a name came to stand there while the module converted
    targetWrittenTwice,                // the target is a file this run has written already
    directoryUnreadable,               // -r: a directory of the tree could not be read, a failure of its own
};
constexpr std::size_t kOutcomeCount = static_cast<std::size_t>(ModuleOutcome::directoryUnreadable) + 1;

// A terminal that would take a module is told so: as a usage error when it is
// standard output or -o's, as the outcome targetTerminal otherwise.
constexpr const char* kNotToATerminal = "VRN data not written to a terminal";

// How the run's tally counts a module; a quiet run names the failures.
enum class Tallied : std::uint8_t { converted, skipped, failed };

// What a message may name of the module: a refusal its channels and tag.
struct ModuleDetails {
    std::size_t channels = 0;
    std::array<std::uint8_t, 4> tag{};
};

// The library's Outcome for one of the engine's.
Outcome libraryOutcome(ModuleOutcome outcome);
std::string messageOf(ModuleOutcome outcome, const ModuleDetails& details = {});
Tallied talliedAs(ModuleOutcome outcome);
// Whether the outcome tells of the target, which a failure line then names.
bool ofTarget(ModuleOutcome outcome);
// The line that closes a module's console, written once by whoever ends the
// module, led as its place asks: straight after what the console holds (in
// place of the recognition line, or after it), on a line of its own, or after
// the progress lines. Then the console is flushed.
void writeOutcome(Console& console, ModuleOutcome outcome, const ModuleDetails& details = {});

} // namespace dod2izu
