// The options as GNU getopt_long reads them, and its messages, on every
// system: the tool reads them itself, as Windows has no getopt_long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace {

using namespace dod2izu;

// Result of one parse, checked by every test here. The names are kept as strings of their own
// because line.modules holds bare char pointers, and the argument strings behind argv are gone
// once readArguments returns.
struct Read {
    Parsed parsed = Parsed::run;
    CommandLine line;
    std::vector<std::string> names;
};

// A null posixlyCorrect leaves options free to stand among the names; the last test passes "1" to
// end them at the first name.
Read readArguments(std::vector<std::string> arguments, const char* posixlyCorrect = nullptr)
{
    // Goes in before any pointer is taken, since inserting moves the strings and would leave
    // earlier data() pointers stale.
    arguments.insert(arguments.begin(), "DOD2IZU");
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    // By reference, so that argv points at the strings in the vector and not at a loop copy.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    Read read;
    read.parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data(), read.line, posixlyCorrect);
    for (const char* name : read.line.modules)
        read.names.emplace_back(name);
    return read;
}

TEST(CommandLine, OptionsAnywhereAmongTheNamesValuesAndAbbreviations)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> names;
        std::string targetDirectory;   // empty: none
        bool noClobber;
        bool quiet;
    };
    // In "-nqtout" the t takes the rest of the word, giving "out". A separate value is taken
    // whatever it looks like: "-t", "-n" yields the directory "-n" and leaves noClobber false. A
    // lone "-" and an empty argument count as names.
    const Case cases[] = {
        {{"a", "-n", "b", "-q"}, {"a", "b"}, "", true, true},
        {{"-nqtout", "a"}, {"a"}, "out", true, true},
        {{"-t", "-n", "a"}, {"a"}, "-n", false, false},
        {{"--target=out", "a"}, {"a"}, "out", false, false},
        {{"--target-directory", "out", "a"}, {"a"}, "out", false, false},
        {{"--no", "--qu", "a"}, {"a"}, "", true, true},
        {{"a", "--", "-n", "--quiet"}, {"a", "-n", "--quiet"}, "", false, false},
        {{"-", "-q"}, {"-"}, "", false, true},
        {{"", "-n"}, {""}, "", true, false},
    };
    for (const Case& c : cases) {
        const Read read = readArguments(c.arguments);
        const std::string label = c.arguments.front() + " " + c.arguments.back();
        ASSERT_EQ(read.parsed, Parsed::run) << label << ": " << read.line.usageMessage;
        EXPECT_EQ(read.names, c.names) << label;
        // An unset directory and an empty one compare alike here.
        EXPECT_EQ(read.line.targetDirectory.value_or(""), c.targetDirectory) << label;
        EXPECT_EQ(read.line.noClobber, c.noClobber) << label;
        EXPECT_EQ(read.line.quiet, c.quiet) << label;
    }
}

TEST(CommandLine, WhatIsWrongWithAnOptionInGetoptLongsWords)
{
    // An abbreviation is reported by its full name, "--dry=1" as '--dry-run', while an unknown
    // option is quoted as typed, value included. In a cluster such as "-nqx" just the bad letter
    // is named.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        {{"--bogus=x", "a"}, "unrecognized option '--bogus=x'"},
        {{"--dry=1", "a"}, "option '--dry-run' doesn't allow an argument"},
        {{"a", "--date"}, "option '--date' requires an argument"},
        {{"-nqx", "a"}, "invalid option -- 'x'"},
        {{"a", "-o"}, "option requires an argument -- 'o'"},
        {{"---x"}, "unrecognized option '---x'"},
    };
    for (const auto& [arguments, message] : cases) {
        const Read read = readArguments(arguments);
        EXPECT_EQ(read.parsed, Parsed::usageError) << arguments.front();
        EXPECT_EQ(read.line.usageMessage, message) << arguments.front();
    }
}

TEST(CommandLine, HelpAndVersionAnswerWhereTheyStand)
{
    // The first option to settle the outcome wins: "-hx" is help before x is reached, "-xh" an
    // error before h.
    EXPECT_EQ(readArguments({"--he", "--bogus"}).parsed, Parsed::help);
    EXPECT_EQ(readArguments({"-hx"}).parsed, Parsed::help);
    EXPECT_EQ(readArguments({"-xh"}).parsed, Parsed::usageError);
    EXPECT_EQ(readArguments({"a", "--vers"}).parsed, Parsed::version);
}

TEST(CommandLine, UnderPosixlyCorrectTheFirstNameEndsTheOptions)
{
    const Read read = readArguments({"-n", "a", "-q"}, "1");
    EXPECT_EQ(read.names, (std::vector<std::string>{"a", "-q"}));
    EXPECT_TRUE(read.line.noClobber);
    EXPECT_FALSE(read.line.quiet);
}

} // namespace
