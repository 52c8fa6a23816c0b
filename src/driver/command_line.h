// The command line: its options, the help that lists them, and the banner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dod2izu/dod2izu.h"

namespace dod2izu {

constexpr int kUsageError = 2;         // the exit status of a command line that is none

struct CommandLine {
    bool verbose = false;
    bool unroll = false;
    bool noClobber = false;
    bool quiet = false;
    bool dryRun = false;
    bool recursive = false;                      // -r: a directory named is walked
    bool json = false;                           // a JSON line for each module in place of the console
    const char* dateText = nullptr;              // --date as given
    std::optional<Date> date;                    // the header's date (resolveDate); none: today's
    std::optional<std::string> targetDirectory;  // none: each target beside its source
    std::optional<std::string> output;           // -o: the one module's target; "-": standard output
    std::span<char* const> modules;              // the module names, in their order
    std::string usageMessage;                    // what is wrong with an option, on a usage error
};

enum class Parsed : std::uint8_t { run, help, version, usageError };

// Reads the options into `line`, and the module names as a view of argv.
// Options may stand before, between and after the names: as with GNU
// getopt_long, whose messages it gives, the names in argv are moved after
// the options; where `posixlyCorrect` (the environment's POSIXLY_CORRECT,
// null when unset) is set, the first name ends the options. A usage error
// leaves its message in line.usageMessage.
Parsed parseCommandLine(int argc, char** argv, CommandLine& line, const char* posixlyCorrect);
// A usage error of the tool's own: "DOD2IZU: <what>", then the hint.
void writeUsageError(Console& errors, std::string_view what);
// Whether the one module's target is standard output: "-o -", or "-" without -o.
bool writesStandardOutput(const CommandLine& line);
// False, with the usage error, if the options and the names do not go
// together: -o with several names, with -t or with -r, "-" among other names
// or with -t, --json with the module on standard output.
bool checkCombination(const CommandLine& line, Console& errors);
// Sets the header's date from --date, else from `sourceDateEpoch` (the
// environment's SOURCE_DATE_EPOCH, null when unset): its UTC day. False,
// with the usage error, if the one that counts gives no day the header holds.
bool resolveDate(CommandLine& line, const char* sourceDateEpoch, Console& errors);
void writeBanner(Console& console);
// The banner, then the options.
void writeHelp(Console& console);
void writeVersion(Console& console);

} // namespace dod2izu
