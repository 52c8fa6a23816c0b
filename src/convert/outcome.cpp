/*
 * Ties each way a conversion can end to its row of text, lead and tally, and to the library's own
 * result. The row look-up and the step to the library's enumeration both rest on plain numbers, so
 * the order of the rows and of both enumerations is checked at compile time.
 */
#include "convert/outcome.h"

namespace dod2izu {

namespace {

// In the order of the outcomes.
constexpr OutcomeEntry<ModuleOutcome> kOutcomes[] = {
    {ModuleOutcome::converted, {Lead::lineFeed, Tallied::converted, Of::module, "Successfully converted."}},
    {ModuleOutcome::notRecognised, {Lead::none, Tallied::failed, Of::module, "Not an regonised MOD module."}},
    {ModuleOutcome::tooManyChannels,
     {Lead::none, Tallied::failed, Of::module,
      "{channels} channel {tag} module: more channels than the 8 Vorn holds."}},
    {ModuleOutcome::readError, {Lead::lineFeed, Tallied::failed, Of::module, "Error reading MOD file."}},
    {ModuleOutcome::writeError, {Lead::lineFeed, Tallied::failed, Of::target, "Error writing VRN file."}},
    {ModuleOutcome::invalidDate,
     {Lead::none, Tallied::failed, Of::module, "Conversion date not a calendar day from 1980 to 2107."}},
    // After the recognition line: the song has no position to play.
    {ModuleOutcome::emptySong,
     {Lead::none, Tallied::failed, Of::module, "song cut at position 0: pattern 255 has no Vorn number"}},
};
// rowOf indexes by number, so a row out of place would give one outcome another's text.
static_assert(inOrder(kOutcomes, kModuleOutcomeCount), "a row for every outcome, in their order");

// Each outcome stands at the number of the library's of the same name.
constexpr bool sameNumber(ModuleOutcome outcome, Outcome library)
{
    // Two different enumerations do not compare directly, hence the casts to int.
    return static_cast<int>(outcome) == static_cast<int>(library);
}
// A new outcome needs its own line here, as one left out is not checked.
static_assert(sameNumber(ModuleOutcome::converted, Outcome::converted) &&
                  sameNumber(ModuleOutcome::notRecognised, Outcome::notRecognised) &&
                  sameNumber(ModuleOutcome::tooManyChannels, Outcome::tooManyChannels) &&
                  sameNumber(ModuleOutcome::readError, Outcome::readError) &&
                  sameNumber(ModuleOutcome::writeError, Outcome::writeError) &&
                  sameNumber(ModuleOutcome::invalidDate, Outcome::invalidDate) &&
                  sameNumber(ModuleOutcome::emptySong, Outcome::emptySong),
              "the library's outcomes are the engine's, at their numbers");

} // namespace

// The row lives as long as the program, so the reference may be kept. A number past emptySong
// would read beyond the table.
const OutcomeRow& rowOf(ModuleOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)].row; }

// The cast needs no table because the numbers are asserted equal above.
Outcome libraryOutcome(ModuleOutcome outcome) { return static_cast<Outcome>(outcome); }

void writeOutcome(Console& console, ModuleOutcome outcome, const ModuleDetails& details)
{
    // An OutcomeRow as second argument picks the overload for rows, so this does not call itself.
    writeOutcome(console, rowOf(outcome), details);
}

} // namespace dod2izu
