#include "console/console.h"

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
    char digits[32];
    const int count = std::snprintf(digits, sizeof digits, "%*lld", width, static_cast<long long>(value));
    consoleText(console, std::string_view(digits, static_cast<std::size_t>(count)));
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
