#include "driver/command_line.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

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

struct Option {
    std::string_view name;
    bool takesValue;
    int code;                          // the short option's letter, or one of the codes above
};

// In the order an ambiguous abbreviation lists them.
constexpr Option kOptions[] = {
    {"target-directory", true, 't'},
    {"output", true, 'o'},
    {"no-clobber", false, 'n'},
    {"quiet", false, 'q'},
    {"recursive", false, 'r'},
    {"dry-run", false, kDryRunOption},
    {"json", false, kJsonOption},
    {"date", true, kDateOption},
    {"verbose", false, 'v'},
    {"unroll", false, 'u'},
    {"help", false, 'h'},
    {"version", false, kVersionOption},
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

// One option as the command line gives it: its code and its value, or
// what is wrong with it (the message, as GNU getopt_long words it).
struct Given {
    int code = 0;
    const char* value = nullptr;
    std::string wrong;
};

// A long option, "--name" or "--name=value", whose value may be the next
// argument; `next` moves past what it takes. A unique abbreviation stands
// for its option.
Given longOption(char* const* argv, int argc, int& next)
{
    const std::string_view given = argv[next++] + 2;
    const std::string_view name = given.substr(0, given.find('='));
    const bool hasValue = name.size() < given.size();
    std::vector<const Option*> matches;
    for (const Option& option : kOptions) {
        if (option.name == name) {
            matches = {&option};
            break;
        }
        if (option.name.starts_with(name))
            matches.push_back(&option);
    }
    Given result;
    if (matches.empty()) {
        result.wrong = "unrecognized option '--" + std::string(given) + "'";
        return result;
    }
    if (matches.size() > 1) {
        result.wrong = "option '--" + std::string(given) + "' is ambiguous; possibilities:";
        for (const Option* option : matches)
            result.wrong.append(" '--").append(option->name).append("'");
        return result;
    }
    const Option& option = *matches.front();
    result.code = option.code;
    if (!option.takesValue && hasValue)
        result.wrong = "option '--" + std::string(option.name) + "' doesn't allow an argument";
    else if (option.takesValue && hasValue)
        result.value = given.data() + name.size() + 1;
    else if (option.takesValue && next < argc)
        result.value = argv[next++];
    else if (option.takesValue)
        result.wrong = "option '--" + std::string(option.name) + "' requires an argument";
    return result;
}

// The short options of one argument, "-nq" or "-tDIR", whose value may be the next argument.
void shortOptions(char* const* argv, int argc, int& next, std::vector<Given>& given)
{
    const char* letters = argv[next++] + 1;
    for (; *letters != 0; ++letters) {
        Given option;
        option.code = static_cast<unsigned char>(*letters);
        // The long options' codes are past any letter's.
        const auto* known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [&](const Option& entry) { return entry.code == option.code; });
        if (known == std::end(kOptions)) {
            option.wrong = std::string("invalid option -- '") + *letters + "'";
            given.push_back(std::move(option));
            return;
        }
        if (known->takesValue) {
            if (letters[1] != 0)
                option.value = letters + 1;
            else if (next < argc)
                option.value = argv[next++];
            else
                option.wrong = std::string("option requires an argument -- '") + *letters + "'";
            given.push_back(std::move(option));
            return;
        }
        given.push_back(std::move(option));
    }
}

// Takes one option into `line`: whether the run goes on, or what answers at
// once (--help, --version, a usage error).
std::optional<Parsed> takeOption(const Given& option, CommandLine& line)
{
    if (!option.wrong.empty()) {
        line.usageMessage = option.wrong;
        return Parsed::usageError;
    }
    switch (option.code) {
    case 't': line.targetDirectory = option.value; break;
    case 'o': line.output = option.value; break;
    case 'n': line.noClobber = true; break;
    case 'q': line.quiet = true; break;
    case 'r': line.recursive = true; break;
    case kDryRunOption: line.dryRun = true; break;
    case kJsonOption: line.json = true; break;
    case kDateOption: line.dateText = option.value; break;
    case 'v': line.verbose = true; break;
    case 'u': line.unroll = true; break;
    case 'h': return Parsed::help;
    case kVersionOption: return Parsed::version;
    default: break;
    }
    return std::nullopt;
}

// The options in their order, as GNU getopt_long reads them: anywhere among
// the names (before the first name only, `inOrder`), up to "--"; "-" is a
// name. --help, --version and the first usage error answer at once, as later
// arguments no longer matter. The names are moved after the options in argv,
// in their order; `first` is where they start.
Parsed parseOptions(int argc, char** argv, CommandLine& line, bool inOrder, int& first)
{
    std::vector<char*> options;
    std::vector<char*> names;
    int next = 1;
    while (next < argc) {
        const std::string_view argument = argv[next];
        if (argument == "--") {
            options.push_back(argv[next++]);
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            names.push_back(argv[next++]);
            if (inOrder)
                break;
            continue;
        }
        const int start = next;
        std::vector<Given> given;
        if (argument[1] == '-')
            given.push_back(longOption(argv, argc, next));
        else
            shortOptions(argv, argc, next, given);
        options.insert(options.end(), argv + start, argv + next);
        for (const Given& option : given) {
            if (const std::optional<Parsed> answer = takeOption(option, line))
                return *answer;
        }
    }
    names.insert(names.end(), argv + next, argv + argc);
    first = 1 + static_cast<int>(options.size());
    std::copy(options.begin(), options.end(), argv + 1);
    std::copy(names.begin(), names.end(), argv + first);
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

// The names stay at the end of argv, where the options' reading moves them,
// as a copy of a long list would cost memory by the name.
Parsed parseCommandLine(int argc, char** argv, CommandLine& line, const char* posixlyCorrect)
{
    if (argc < 1)
        return Parsed::run;
    int first = argc;
    const Parsed parsed = parseOptions(argc, argv, line, posixlyCorrect != nullptr, first);
    if (parsed == Parsed::run)
        line.modules = std::span<char* const>(argv + first, argv + argc);
    return parsed;
}

namespace {

void writeUsageHint(Console& errors)
{
    consoleText(errors, "Try 'DOD2IZU --help' for more information.");
    consoleLineFeed(errors);
    consoleFlush(errors);
}

} // namespace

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
