// How the driver ends a module of its own accord, as it finds and writes the
// files, and its table of what each of these outcomes says, where the console
// shows it and how the run counts it. The engine knows nothing of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outcome/outcome_row.h"

namespace dod2izu {

enum class FileOutcome : std::uint8_t {
    sourceNotFound,
    targetNotCreated,
    targetTerminal,                    // a terminal at the target's path, which takes no module
    targetExists,                      // -n: a name stands at the target before the source is read
    targetTaken,                       // -n: a name came to stand there while the module converted
    targetWrittenTwice,                // the target is a file this run has written already
    directoryUnreadable,               // -r: a directory of the tree could not be read, a failure of its own
};
constexpr std::size_t kFileOutcomeCount = static_cast<std::size_t>(FileOutcome::directoryUnreadable) + 1;

// A terminal that would take a module is told so: as a usage error when it is
// standard output or -o's, as the outcome targetTerminal otherwise.
constexpr const char* kNotToATerminal = "VRN data not written to a terminal";

const OutcomeRow& rowOf(FileOutcome outcome);

} // namespace dod2izu
