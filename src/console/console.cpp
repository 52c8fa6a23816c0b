#include "console/console.h"

#include <iterator>

namespace dod2izu {

void consoleText(Console& console, std::string_view text)
{
    // Console text only informs: a console that cannot take it stops nothing.
    if (console.capture != nullptr)
        console.capture->append(text);
    else
        (void)std::fwrite(text.data(), 1, text.size(), console.out);
}

void consoleNumber(Console& console, std::int64_t value, int width)
{
    // Written from the right: the digits, the sign, then the padding.
    char text[32];
    char* start = std::end(text);
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        *--start = '-';
    while (std::end(text) - start < width && start > std::begin(text))
        *--start = ' ';
    consoleText(console, std::string_view(start, static_cast<std::size_t>(std::end(text) - start)));
}

void consoleLineEnd(Console& console) { consoleText(console, "\r\n"); }

void consoleLineFeed(Console& console) { consoleText(console, "\n"); }

void consoleProgressEnd(Console& console)
{
    consoleText(console, "\r");
    consoleFlush(console);
}

void consoleFlush(Console& console)
{
    if (console.capture == nullptr)
        (void)std::fflush(console.out);
}

} // namespace dod2izu
