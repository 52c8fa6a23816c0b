#include "driver/command_line.h"

#include <algorithm>
#include <cstdint>
#include <getopt.h>
#include <string_view>

#include "driver/module_names.h"
#include "driver/version.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

namespace {

// Long options without a short one.
constexpr int kVersionOption = 256;
constexpr int kDryRunOption = 257;
constexpr int kJsonOption = 258;
constexpr int kDateOption = 259;

constexpr option kOptions[] = {
    {"target-directory", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"recursive", no_argument, nullptr, 'r'},
    {"dry-run", no_argument, nullptr, kDryRunOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"date", required_argument, nullptr, kDateOption},
    {"verbose", no_argument, nullptr, 'v'},
    {"unroll", no_argument, nullptr, 'u'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// What --help lists after the banner; the README and the manual list the same.
constexpr std::string_view kHelpLines[] = {
    "Usage: DOD2IZU [OPTION]... [--] MODFILE...",
    "  -t, --target-directory=DIR  write each VRN file into DIR",
    "  -o, --output=FILE           write the VRN file as FILE, '-': standard output",
    "  -n, --no-clobber            keep an existing VRN file: skip its module",
    "  -q, --quiet                 print nothing but failures, on standard error",
    "  -r, --recursive             convert every module below each directory named",
    "      --dry-run               convert and check, but create no file",
    "      --json                  print a JSON line for each module, nothing else",
    "      --date=YYYY-MM-DD       the VRN header's date; else SOURCE_DATE_EPOCH's",
    "  -v, --verbose               report what could not be carried over",
    "  -u, --unroll                write the song in the order it plays",
    "  -h, --help                  print this help",
    "      --version               print the version",
    "  --                          end the options: a name may begin with '-'",
    "MODFILE '-' reads standard input and, without -o, writes standard output.",
    "The whole manual: man DOD2IZU",
};

// --help and --version answer at once, as later arguments no longer matter.
Parsed parseOptions(int argc, char** argv, CommandLine& line)
{
    optind = 0; // all afresh, also for a second run in one process
    int option = 0;
    while ((option = ::getopt_long(argc, argv, "t:o:nqrvuh", kOptions, nullptr)) != -1) {
        switch (option) {
        case 't': line.targetDirectory = optarg; break;
        case 'o': line.output = optarg; break;
        case 'n': line.noClobber = true; break;
        case 'q': line.quiet = true; break;
        case 'r': line.recursive = true; break;
        case kDryRunOption: line.dryRun = true; break;
        case kJsonOption: line.json = true; break;
        case kDateOption: line.dateText = optarg; break;
        case 'v': line.verbose = true; break;
        case 'u': line.unroll = true; break;
        case 'h': return Parsed::help;
        case kVersionOption: return Parsed::version;
        default: return Parsed::usageError;
        }
    }
    return Parsed::run;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of a run of digits; none for an empty run or anything else.
std::optional<std::uint64_t> digitsValue(std::string_view digits)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    // Leading zeros add nothing; past 19 digits the value could overflow.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// "YYYY-MM-DD", if it is a day the header holds.
std::optional<Date> parseDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::optional<std::uint64_t> year = digitsValue(text.substr(0, 4));
    const std::optional<std::uint64_t> month = digitsValue(text.substr(5, 2));
    const std::optional<std::uint64_t> day = digitsValue(text.substr(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    const Date date{static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)};
    if (!holdsDosDate(date.year, date.month, date.day))
        return std::nullopt;
    return date;
}

// The UTC day of a whole number of seconds since 1970, if it is one the header holds.
std::optional<Date> utcDay(std::string_view text)
{
    const std::optional<std::uint64_t> seconds = digitsValue(text);
    if (!seconds)
        return std::nullopt;
    constexpr std::uint64_t kSecondsPerDay = 86400;
    std::uint64_t days = *seconds / kSecondsPerDay;
    Date date{1970, 1, 1};
    const auto daysInYear = [](int year) -> std::uint64_t { return daysInMonth(year, 2) == 29 ? 366 : 365; };
    while (date.year <= kLastDosYear && days >= daysInYear(date.year))
        days -= daysInYear(date.year++);
    if (date.year > kLastDosYear)
        return std::nullopt;
    while (days >= static_cast<std::uint64_t>(daysInMonth(date.year, date.month)))
        days -= static_cast<std::uint64_t>(daysInMonth(date.year, date.month++));
    date.day = static_cast<int>(days) + 1;
    if (!holdsDosDate(date.year, date.month, date.day))
        return std::nullopt;
    return date;
}

} // namespace

// The names stay at the end of argv, where getopt_long moves them, as a copy
// of a long list would cost memory by the name.
Parsed parseCommandLine(int argc, char** argv, CommandLine& line)
{
    if (argc < 1)
        return Parsed::run;
    // getopt_long names the program as argv[0] does; every other line of the tool says "DOD2IZU".
    std::string program = "DOD2IZU";
    char* const invokedAs = argv[0];
    argv[0] = program.data();
    const Parsed parsed = parseOptions(argc, argv, line);
    argv[0] = invokedAs;
    if (parsed == Parsed::run)
        line.modules = std::span<char* const>(argv + optind, argv + argc);
    return parsed;
}

void writeUsageHint(Console& errors)
{
    consoleText(errors, "Try 'DOD2IZU --help' for more information.");
    consoleLineFeed(errors);
    consoleFlush(errors);
}

void writeUsageError(Console& errors, std::string_view what)
{
    consoleText(errors, "DOD2IZU: ");
    consoleText(errors, what);
    consoleLineFeed(errors);
    writeUsageHint(errors);
}

bool writesStandardOutput(const CommandLine& line)
{
    // The one module's, by the rule its files follow; with none or several, only -o's "-" is.
    const std::string_view argument = line.modules.size() == 1 ? line.modules[0] : "";
    return targetIsStandardOutput(argument, line.output);
}

bool checkCombination(const CommandLine& line, Console& errors)
{
    const bool fromInput = std::any_of(line.modules.begin(), line.modules.end(),
                                       [](const char* name) { return isStandardStream(name); });
    const char* wrong = nullptr;
    if (line.output && line.targetDirectory)
        wrong = "cannot combine --output (-o) and --target-directory (-t)";
    else if (line.output && line.modules.size() > 1)
        wrong = "--output (-o) with more than one module name";
    // A tree has any number of modules.
    else if (line.output && line.recursive)
        wrong = "cannot combine --output (-o) and --recursive (-r)";
    else if (fromInput && line.modules.size() > 1)
        wrong = "'-' (standard input) must be the only module name";
    else if (fromInput && line.targetDirectory)
        wrong = "cannot combine '-' (standard input) and --target-directory (-t)";
    // Both would share standard output.
    else if (line.json && writesStandardOutput(line))
        wrong = "cannot combine --json and the module on standard output ('-o -', or '-' without -o)";
    if (wrong == nullptr)
        return true;
    writeUsageError(errors, wrong);
    return false;
}

bool resolveDate(CommandLine& line, const char* sourceDateEpoch, Console& errors)
{
    if (line.dateText != nullptr) {
        line.date = parseDate(line.dateText);
        if (!line.date)
            writeUsageError(errors, "--date '" + escapeName(line.dateText) +
                                        "' is not a calendar day from 1980 to 2107 (YYYY-MM-DD)");
        return line.date.has_value();
    }
    if (sourceDateEpoch == nullptr)
        return true;
    // As reproducible builds ask: a value that is set but none to use stops the run.
    line.date = utcDay(sourceDateEpoch);
    if (!line.date)
        writeUsageError(errors, "SOURCE_DATE_EPOCH '" + escapeName(sourceDateEpoch) +
                                    "' is not a whole number of seconds since 1970 on a day from 1980 to 2107 (UTC)");
    return line.date.has_value();
}

void writeBanner(Console& console)
{
    consoleText(console, "DOD2IZU ");
    consoleText(console, kVersion);
    consoleLine(console, "-                 Converts ProTracker modules to VornTracker format");
    std::string rule;
    for (int i = 0; i < 79; ++i)
        rule += console.utf8 ? "\u2500" : "\xC4";
    consoleLine(console, rule);
    consoleLine(console, "Command: DOD2IZU <modfile>");
}

void writeHelp(Console& console)
{
    writeBanner(console);
    consoleLineEnd(console);
    for (const std::string_view line : kHelpLines)
        consoleLine(console, line);
}

void writeVersion(Console& console)
{
    consoleText(console, "DOD2IZU ");
    consoleLine(console, kVersion);
}

} // namespace dod2izu
