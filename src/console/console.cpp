#include "console/console.h"

#include <iterator>

#include "io/byte_io.h"

namespace dod2izu {

namespace {

// The length of the well-formed UTF-8 sequence that `text` starts with, 0 if
// none: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8Length(std::string_view text)
{
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range narrows after E0, ED, F0 and F4; every other is 80 to BF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t at = 2; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// A byte that a name cannot show as it is, as a C escape.
void appendEscape(std::string& shown, unsigned char byte)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    switch (byte) {
    case '\\': shown += "\\\\"; break;
    case '\n': shown += "\\n"; break;
    case '\r': shown += "\\r"; break;
    case '\t': shown += "\\t"; break;
    default:
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    }
}

// The line so far in one write, or in as few as the file takes.
void writeLine(Console& console)
{
    (void)writeAll(console.lineFd, console.line.data(), console.line.size());
    console.line.clear();
}

} // namespace

void consoleText(Console& console, std::string_view text)
{
    // Console text only informs: a console that cannot take it stops nothing.
    if (console.capture != nullptr) {
        console.capture->append(text);
    } else if (console.lineFd >= 0) {
        console.line.append(text);
        if (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            writeLine(console);
    } else if (console.out != nullptr) {
        (void)std::fwrite(text.data(), 1, text.size(), console.out);
    }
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

void consoleLine(Console& console, std::string_view text)
{
    consoleText(console, text);
    consoleLineEnd(console);
}

void consoleLineFeed(Console& console) { consoleText(console, "\n"); }

void consoleProgressEnd(Console& console)
{
    consoleText(console, "\r");
    consoleFlush(console);
}

void consoleFlush(Console& console)
{
    if (console.capture != nullptr)
        return;
    if (console.lineFd >= 0) {
        if (!console.line.empty())
            writeLine(console);
    } else if (console.out != nullptr) {
        (void)std::fflush(console.out);
    }
}

Console wholeLines(Console& console)
{
    Console lines;
    lines.capture = console.capture;
    lines.utf8 = console.utf8;
    lines.lineFd = console.lineFd;
    if (console.capture == nullptr && console.lineFd < 0 && console.out != nullptr) {
        // What the stream holds goes first.
        (void)std::fflush(console.out);
        lines.lineFd = ::fileno(console.out);
    }
    lines.out = lines.lineFd < 0 ? console.out : nullptr;
    return lines;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Length(text.substr(at));
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string escapeName(std::string_view name)
{
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const std::size_t length = utf8Length(name.substr(at));
        const bool asItIs = length > 0 && byte >= 0x20 && byte != 0x7F && byte != '\\';
        if (asItIs)
            shown.append(name.substr(at, length));
        else
            appendEscape(shown, byte);
        at += asItIs ? length : 1;
    }
    return shown;
}

} // namespace dod2izu
