// Console text: CR LF line ends, right-aligned decimal numbers, progress
// lines that end in a bare CR. Tests point the console at a string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dod2izu {

struct Console {
    std::FILE* out = stdout;           // nullptr: the text goes nowhere
    std::string* capture = nullptr;    // when set, text goes here instead
    // When not -1, the text goes to this file descriptor instead, a line in
    // one write, so that the lines of processes that share a pipe never cut
    // into each other. A line ends in LF or a bare CR.
    int lineFd = -1;
    std::string line;                  // lineFd's line so far
    bool utf8 = false;                 // the console's character set is UTF-8
};

void consoleText(Console& console, std::string_view text);
// Right-aligned in `width` characters; a wider number is not cut.
void consoleNumber(Console& console, std::int64_t value, int width);
void consoleLineEnd(Console& console);          // CR LF
void consoleLine(Console& console, std::string_view text);  // the text, then CR LF
void consoleLineFeed(Console& console);         // bare LF
void consoleProgressEnd(Console& console);      // bare CR, then flush
// Hands on what is buffered: a line not yet ended too.
void consoleFlush(Console& console);
// The same console, but each line handed on in one write, as lineFd's are.
Console wholeLines(Console& console);
// A name as one line shows it: a backslash as "\\", newline, CR and tab as
// "\n", "\r" and "\t", other bytes below 0x20, 0x7F and every byte that is
// not part of valid UTF-8 as "\xHH". Valid UTF-8, C1 controls too, stays.
std::string escapeName(std::string_view name);
// Whether the text is well-formed UTF-8 throughout, as escapeName tells it.
bool isValidUtf8(std::string_view text);

} // namespace dod2izu
