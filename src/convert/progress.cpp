/*
 * Builds the console lines of a running conversion piece by piece from text and padded numbers.
 * Progress lines end without moving down, so the next one overwrites them, while the recognition
 * line and the warnings end their line and stay.
 */
#include "convert/progress.h"

#include <string_view>

namespace dod2izu {

namespace {

// Compared for equality: a sample at any other finetune, 6 or 8 included, gets no warning.
constexpr int kSampleWarningFinetune = 7;

// "M.K." closes with its own dot, which starts the ellipsis: "M.K...".
std::string_view shownTag(const std::uint8_t* signature)
{
    std::size_t shown = 4;
    if (signature[3] == '.')
        shown = 3;
    // The length is given because the tag has no closing zero; the view points into the caller's
    // bytes. "8CHN" keeps all four characters.
    return {reinterpret_cast<const char*>(signature), shown};
}

} // namespace

void writeRecognitionLine(Console& console, const ModLayout& layout, const std::uint8_t* signature)
{
    consoleText(console, "converting ");
    consoleNumber(console, static_cast<std::int64_t>(layout.channels), 0);
    consoleText(console, " channel ");
    // The signature is read only in the last branch, as a 15-sample module has no tag to show.
    if (layout.kind == ModKind::fifteenSample)
        consoleText(console, "15-sample module");
    else if (layout.kind == ModKind::wow)
        consoleText(console, "WOW module");
    else
        consoleText(console, shownTag(signature));
    consoleText(console, "...");
    consoleLineEnd(console);
}

void writePatternProgress(Console& console, int pattern, std::int32_t total)
{
    consoleText(console, "patterns : ");
    consoleNumber(console, pattern, 8);
    consoleText(console, ", ");
    consoleNumber(console, total, 8);
    consoleText(console, " bytes");
    consoleProgressEnd(console);
}

void writeSampleProgress(Console& console, int sample, const VornSampleInfo& record, std::int32_t total)
{
    consoleText(console, "sample ");
    consoleNumber(console, sample, 2);
    consoleText(console, ": ");
    consoleNumber(console, readLittleEndian32(record.length), 8);
    consoleText(console, ",");
    // Shown as a signed number: a stored loop start of 0xFFFFFFFF becomes -1.
    consoleNumber(console, static_cast<std::int32_t>(readLittleEndian32(record.loopStart)), 8);
    consoleText(console, ",");
    consoleNumber(console, total, 8);
    // The trailing spaces blank out what a longer line may have left in those columns.
    consoleText(console, " bytes          ");
    consoleProgressEnd(console);
}

void writeSampleWarnings(Console& console, int finetune, std::uint32_t truncated)
{
    if (finetune == kSampleWarningFinetune) {
        // Moves off the progress line first, which ended in a bare CR and would otherwise be
        // overwritten by the warning.
        consoleLineFeed(console);
        consoleText(console, "    WARNING: VORNTRACKER DOESN`T HAVE FINETUNE. PLEASE RESAMPLE.");
        consoleLineEnd(console);
    }
    // Independent of the finetune check, so one sample can get both warnings, or neither.
    if (truncated > 0) {
        consoleLineFeed(console);
        consoleText(console, "    WARNING: UNUSED SAMPLE LOOP TRUCATED BY ");
        consoleNumber(console, truncated, 0);
        consoleText(console, " bytes.");
        consoleLineEnd(console);
    }
}

} // namespace dod2izu
