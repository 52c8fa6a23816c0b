#include "outcome/file_outcome.h"


namespace dod2izu {

namespace {

constexpr const char* kExists = "VRN file exists, not replaced.";

// In the order of the outcomes.
constexpr OutcomeEntry<FileOutcome> kFileOutcomes[] = {
    {FileOutcome::sourceNotFound, {Lead::lineEnd, Tallied::failed, Of::module, "MOD file not found."}},
    {FileOutcome::targetNotCreated, {Lead::lineEnd, Tallied::failed, Of::target, "VRN file could not be created."}},
    // In the words of the usage error of a terminal on standard output.
    {FileOutcome::targetTerminal, {Lead::lineEnd, Tallied::failed, Of::target, kNotToATerminal}},
    {FileOutcome::targetExists, {Lead::lineEnd, Tallied::skipped, Of::target, kExists}},
    // Where the closing line would stand: the file that came first stays.
    {FileOutcome::targetTaken, {Lead::lineFeed, Tallied::skipped, Of::target, kExists}},
    // Told as targetExists is, before the source is read: the file written first stays.
    {FileOutcome::targetWrittenTwice,
     {Lead::lineEnd, Tallied::failed, Of::target, "VRN file already written by this run."}},
    // Under the directory's own name, as a module's line stands under its own.
    {FileOutcome::directoryUnreadable, {Lead::lineEnd, Tallied::failed, Of::module, "Directory could not be read."}},
};
static_assert(inOrder(kFileOutcomes, kFileOutcomeCount), "a row for every outcome, in their order");

} // namespace

const OutcomeRow& rowOf(FileOutcome outcome) { return kFileOutcomes[static_cast<std::size_t>(outcome)].row; }

} // namespace dod2izu
