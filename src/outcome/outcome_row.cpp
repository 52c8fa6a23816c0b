/*
 * Fills a row's message with the module's channels and tag, then writes it to the console behind
 * the row's lead.
 */
#include "outcome/outcome_row.h"

#include <string_view>

namespace dod2izu {

namespace {

void replace(std::string& text, std::string_view placeholder, std::string_view by)
{
    const std::size_t at = text.find(placeholder);
    // Only the first occurrence is filled in; a message without the placeholder, as many rows
    // have, stays unchanged.
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), by);
}

} // namespace

std::string messageOf(const OutcomeRow& row, const ModuleDetails& details)
{
    std::string message = row.message;
    replace(message, "{channels}", std::to_string(details.channels));
    // The tag has no terminating zero, so its size goes along: four bytes, zeros included.
    replace(message, "{tag}", std::string_view(reinterpret_cast<const char*>(details.tag.data()), details.tag.size()));
    return message;
}

void writeOutcome(Console& console, const OutcomeRow& row, const ModuleDetails& details)
{
    switch (row.lead) {
    case Lead::none: break;
    case Lead::lineEnd: consoleLineEnd(console); break;
    case Lead::lineFeed: consoleLineFeed(console); break;
    }
    consoleLine(console, messageOf(row, details));
    consoleFlush(console);
}

} // namespace dod2izu
