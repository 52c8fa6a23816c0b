#include "convert/outcome.h"

#include <iterator>
#include <string_view>

namespace dod2izu {

namespace {

// What stands before the message on the console.
enum class Lead : std::uint8_t {
    none,                              // straight on: nothing stands before it, or the recognition line
    lineEnd,                           // a line end: nothing was converted, the line stands apart
    lineFeed,                          // a bare LF, after the progress lines
};

// Of what an outcome tells: the source or the module, or the target.
enum class Of : std::uint8_t { module, target };

struct OutcomeRow {
    ModuleOutcome outcome;
    Lead lead;
    Tallied tallied;
    Of of;
    const char* message;               // "{channels}" and "{tag}" stand for the module's
};

constexpr const char* kExists = "VRN file exists, not replaced.";

// In the order of the outcomes.
constexpr OutcomeRow kOutcomes[] = {
    {ModuleOutcome::converted, Lead::lineFeed, Tallied::converted, Of::module, "Successfully converted."},
    {ModuleOutcome::notRecognised, Lead::none, Tallied::failed, Of::module, "Not an regonised MOD module."},
    {ModuleOutcome::tooManyChannels, Lead::none, Tallied::failed, Of::module,
     "{channels} channel {tag} module: more channels than the 8 Vorn holds."},
    {ModuleOutcome::readError, Lead::lineFeed, Tallied::failed, Of::module, "Error reading MOD file."},
    {ModuleOutcome::writeError, Lead::lineFeed, Tallied::failed, Of::target, "Error writing VRN file."},
    {ModuleOutcome::invalidDate, Lead::none, Tallied::failed, Of::module,
     "Conversion date not a calendar day from 1980 to 2107."},
    // After the recognition line: the song has no position to play.
    {ModuleOutcome::emptySong, Lead::none, Tallied::failed, Of::module,
     "song cut at position 0: pattern 255 has no Vorn number"},
    {ModuleOutcome::sourceNotFound, Lead::lineEnd, Tallied::failed, Of::module, "MOD file not found."},
    {ModuleOutcome::targetNotCreated, Lead::lineEnd, Tallied::failed, Of::target, "VRN file could not be created."},
    // In the words of the usage error of a terminal on standard output.
    {ModuleOutcome::targetTerminal, Lead::lineEnd, Tallied::failed, Of::target, kNotToATerminal},
    {ModuleOutcome::targetExists, Lead::lineEnd, Tallied::skipped, Of::target, kExists},
    // Where the closing line would stand: the file that came first stays.
    {ModuleOutcome::targetTaken, Lead::lineFeed, Tallied::skipped, Of::target, kExists},
    // Told as targetExists is, before the source is read: the file written first stays.
    {ModuleOutcome::targetWrittenTwice, Lead::lineEnd, Tallied::failed, Of::target,
     "VRN file already written by this run."},
    // Under the directory's own name, as a module's line stands under its own.
    {ModuleOutcome::directoryUnreadable, Lead::lineEnd, Tallied::failed, Of::module, "Directory could not be read."},
};

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
        if (kOutcomes[i].outcome != static_cast<ModuleOutcome>(i))
            return false;
    }
    return std::size(kOutcomes) == kOutcomeCount;
}
static_assert(inOrder(), "a row for every outcome, in their order");

// The engine's outcomes come first, each at the number of the library's of the same name.
constexpr bool sameNumber(ModuleOutcome outcome, Outcome library)
{
    return static_cast<int>(outcome) == static_cast<int>(library);
}
static_assert(sameNumber(ModuleOutcome::converted, Outcome::converted) &&
                  sameNumber(ModuleOutcome::notRecognised, Outcome::notRecognised) &&
                  sameNumber(ModuleOutcome::tooManyChannels, Outcome::tooManyChannels) &&
                  sameNumber(ModuleOutcome::readError, Outcome::readError) &&
                  sameNumber(ModuleOutcome::writeError, Outcome::writeError) &&
                  sameNumber(ModuleOutcome::invalidDate, Outcome::invalidDate) &&
                  sameNumber(ModuleOutcome::emptySong, Outcome::emptySong),
              "the library's outcomes are the engine's first ones");

const OutcomeRow& rowOf(ModuleOutcome outcome) { return kOutcomes[static_cast<std::size_t>(outcome)]; }

void replace(std::string& text, std::string_view placeholder, std::string_view by)
{
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), by);
}

} // namespace

// The driver's outcomes never reach the library call.
Outcome libraryOutcome(ModuleOutcome outcome) { return static_cast<Outcome>(outcome); }

std::string messageOf(ModuleOutcome outcome, const ModuleDetails& details)
{
    std::string message = rowOf(outcome).message;
    replace(message, "{channels}", std::to_string(details.channels));
    replace(message, "{tag}", std::string_view(reinterpret_cast<const char*>(details.tag.data()), details.tag.size()));
    return message;
}

Tallied talliedAs(ModuleOutcome outcome) { return rowOf(outcome).tallied; }

bool ofTarget(ModuleOutcome outcome) { return rowOf(outcome).of == Of::target; }

void writeOutcome(Console& console, ModuleOutcome outcome, const ModuleDetails& details)
{
    switch (rowOf(outcome).lead) {
    case Lead::none: break;
    case Lead::lineEnd: consoleLineEnd(console); break;
    case Lead::lineFeed: consoleLineFeed(console); break;
    }
    consoleLine(console, messageOf(outcome, details));
    consoleFlush(console);
}

} // namespace dod2izu
