// How a name is shown on a console line.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using dod2izu::escapeName;

TEST(Console, ANameShowsOnOneLineWithItsBytesAsEscapes)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        // Plain names, and valid UTF-8 up to U+10FFFF, C1 controls among it, print as they are.
        {"song", "song"},
        {"", ""},
        {"../v1.2/my song-1.mod", "../v1.2/my song-1.mod"},
        {"caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF"},
        {"\xC2\x85\xC2\x9B", "\xC2\x85\xC2\x9B"},
        // Control bytes and the backslash.
        {"new\nline", R"(new\nline)"},
        {"car\rriage", R"(car\rriage)"},
        {"tab\tbed", R"(tab\tbed)"},
        {"back\\slash", R"(back\\slash)"},
        {std::string("nul\0x", 5), R"(nul\x00x)"},
        {"\x01\x1F\x7F", R"(\x01\x1F\x7F)"},
        {"\x1B[31mred", R"(\x1B[31mred)"},
        // Every byte of a sequence that is not valid UTF-8, and only those.
        {"bad\xFF", R"(bad\xFF)"},
        {"\x80", R"(\x80)"},
        {"\xC3", R"(\xC3)"},
        {"\xC3(", R"(\xC3()"},
        {"\xE2\x94" "a", R"(\xE2\x94a)"},
        {"\xF0\x9F\x8E", R"(\xF0\x9F\x8E)"},
        {"\xC0\xAF", R"(\xC0\xAF)"},                   // overlong
        {"\xE0\x80\xAF", R"(\xE0\x80\xAF)"},           // overlong
        {"\xED\xA0\x80", R"(\xED\xA0\x80)"},           // a surrogate
        {"\xF4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},   // above U+10FFFF
        {"\xF5\x80\x80\x80", R"(\xF5\x80\x80\x80)"},
        {"\xFF\xC3\xA9", "\\xFF\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeName(c.name), c.shown) << c.shown;
}

} // namespace
