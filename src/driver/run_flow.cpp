#include "driver/run_flow.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <span>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/stage_runner.h"
#include "driver/target_file.h"
#include "driver/version.h"

namespace dod2izu {

namespace {

// The one rule for what is a source: a regular file. A FIFO or a device could
// hold the run up on its open or its first read, and a directory holds no module.
bool isSourceFile(const struct stat& info)
{
    return S_ISREG(info.st_mode);
}

bool namesSourceFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && isSourceFile(info);
}

// The lowest name in byte order of the form <file>.<any case of "mod"> in the base's directory.
std::string findOtherCase(const std::string& base)
{
    const std::size_t start = fileNameStart(base);
    const std::string directory = start == 0 ? "." : base.substr(0, start);
    const std::string file = base.substr(start);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != file.size() + 4 || name.substr(0, file.size()) != file || name[file.size()] != '.')
            continue;
        if (::strncasecmp(name.data() + file.size() + 1, "mod", 3) != 0)
            continue;
        const std::string path = base.substr(0, start) + std::string(name);
        if ((best.empty() || path < best) && namesSourceFile(path))
            best = path;
    }
    ::closedir(dir);
    return best;
}

// Anything at the name counts, a dangling link too: it would be replaced.
bool pathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// "mod.<name>", in any letter case, as collections from the Amiga name their modules.
bool isAmigaName(std::string_view fileName)
{
    return fileName.size() > 4 && ::strncasecmp(fileName.data(), "mod.", 4) == 0;
}

// <base>.VRN, or in the target directory the file-name part of the base with it.
std::string targetPath(std::string_view base, const std::string& targetDirectory)
{
    if (targetDirectory.empty())
        return std::string(base) + ".VRN";
    std::string path = targetDirectory;
    if (path.back() != '/')
        path += '/';
    return path.append(base.substr(fileNameStart(base))) + ".VRN";
}

void writeMessage(Console& console, std::string_view message)
{
    consoleText(console, message);
    consoleLineEnd(console);
}

void writeVersion(Console& console)
{
    consoleText(console, "DOD2IZU ");
    writeMessage(console, kVersion);
}

// "DOD2IZU: <what>: <message>", a line on standard error; a name in `what` comes escaped.
void writeError(Console& errors, const std::string& what, std::string_view message)
{
    consoleText(errors, "DOD2IZU: ");
    consoleText(errors, what);
    consoleText(errors, ": ");
    consoleText(errors, message);
    consoleLineFeed(errors);
}

// A module's run that ends before its conversion, with the outcome's line.
ConversionResult endEarly(Console& console, Outcome outcome)
{
    writeOutcome(console, outcome);
    ConversionResult result;
    result.outcome = outcome;
    return result;
}

// As head(1) heads each file: an empty line between one block and the next.
void writeHeader(Console& console, std::string_view argument, bool first)
{
    if (!first)
        consoleLineEnd(console);
    consoleText(console, "==> ");
    consoleText(console, escapeName(argument));
    writeMessage(console, " <==");
}

struct Tally {
    long converted = 0;
    long skipped = 0;
    long failed = 0;
};

void count(Tally& tally, Outcome outcome)
{
    switch (talliedAs(outcome)) {
    case Tallied::converted: ++tally.converted; break;
    case Tallied::skipped: ++tally.skipped; break;
    case Tallied::failed: ++tally.failed; break;
    }
}

void writeTally(Console& console, const Tally& tally)
{
    consoleNumber(console, tally.converted, 0);
    consoleText(console, " converted, ");
    consoleNumber(console, tally.skipped, 0);
    consoleText(console, " skipped, ");
    consoleNumber(console, tally.failed, 0);
    writeMessage(console, " failed.");
    consoleFlush(console);
}

constexpr int kUsageError = 2;

struct CommandLine {
    bool verbose = false;
    bool unroll = false;
    bool noClobber = false;
    bool quiet = false;
    bool dryRun = false;
    std::optional<std::string> targetDirectory;  // none: each target beside its source
    std::span<char* const> modules;              // the module names, in their order
};

enum class Parsed : std::uint8_t { run, help, version, usageError };

// Long options without a short one.
constexpr int kVersionOption = 256;
constexpr int kDryRunOption = 257;

constexpr option kOptions[] = {
    {"target-directory", required_argument, nullptr, 't'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, kDryRunOption},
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
    "  -n, --no-clobber            keep an existing VRN file: skip its module",
    "  -q, --quiet                 print nothing but failures, on standard error",
    "      --dry-run               convert and check, but create no file",
    "  -v, --verbose               report what could not be carried over",
    "  -u, --unroll                write the song in the order it plays",
    "  -h, --help                  print this help",
    "      --version               print the version",
    "  --                          end the options: a name may begin with '-'",
    "The whole manual: man DOD2IZU",
};

// --help and --version answer at once, as later arguments no longer matter.
Parsed parseOptions(int argc, char** argv, CommandLine& line)
{
    optind = 0; // all afresh, also for a second run in one process
    int option = 0;
    while ((option = ::getopt_long(argc, argv, "t:nqvuh", kOptions, nullptr)) != -1) {
        switch (option) {
        case 't': line.targetDirectory = optarg; break;
        case 'n': line.noClobber = true; break;
        case 'q': line.quiet = true; break;
        case kDryRunOption: line.dryRun = true; break;
        case 'v': line.verbose = true; break;
        case 'u': line.unroll = true; break;
        case 'h': return Parsed::help;
        case kVersionOption: return Parsed::version;
        default: return Parsed::usageError;
        }
    }
    return Parsed::run;
}

// Options may stand before, between and after the names: getopt_long moves
// the names to the end of argv, where they stay, as a copy of a long list
// would cost memory by the name.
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

// False, with the system's reason on `errors`, unless the target directory is one.
bool checkTargetDirectory(const std::string& directory, Console& errors)
{
    struct stat info {};
    const int reason = ::stat(directory.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (reason == 0)
        return true;
    writeError(errors, "target directory '" + escapeName(directory) + "'", std::strerror(reason));
    consoleFlush(errors);
    return false;
}

} // namespace

void finishModule(TargetFile& target, ByteSink& sink, Console& console, ConversionResult& result)
{
    if (result.outcome != Outcome::converted) {
        discardTarget(target, sink);
    } else {
        switch (commitTarget(target, sink)) {
        case Commit::done: break;
        case Commit::exists: result.outcome = Outcome::targetTaken; break;
        case Commit::failed: result.outcome = Outcome::writeError; break;
        }
    }
    writeClosingLine(console, result.outcome, result.module);
}

ConversionResult convertModule(ByteSource& source, ByteSink& sink, TargetFile& target, Console& console,
                               const ConversionOptions& options)
{
    ConversionResult result = runConversion(source, sink, console, options);
    finishModule(target, sink, console, result);
    return result;
}

std::string baseName(std::string_view argument)
{
    // Only the file-name part is cut: a dot in a directory name is part of the path.
    const std::size_t dot = argument.find('.', fileNameStart(argument));
    return std::string(argument.substr(0, dot));
}

std::string findSourcePath(const std::string& base)
{
    for (const char* extension : {".MOD", ".mod"}) {
        if (namesSourceFile(base + extension))
            return base + extension;
    }
    return findOtherCase(base);
}

bool openSource(ByteSource& source, const std::string& path)
{
    if (path.empty())
        return false;
    // The name was a regular file when it was looked up, but may have been swapped since:
    // the open does not wait for a FIFO's writer, and what it opened is what is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) == 0 && isSourceFile(info) && flags != -1 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        reuseForFile(source, fd);
        return true;
    }
    ::close(fd);
    return false;
}

ModuleFiles findModuleFiles(std::string_view argument, const std::string& targetDirectory)
{
    // An empty argument names no file, though its base name is that of ".MOD".
    if (argument.empty())
        return {};
    const std::string path(argument);
    const std::size_t start = fileNameStart(argument);
    if (isAmigaName(argument.substr(start)) && namesSourceFile(path)) {
        const std::string_view name = argument.substr(start + 4);
        const std::string base = std::string(argument.substr(0, start)).append(name.substr(0, name.find('.')));
        return {path, targetPath(base, targetDirectory)};
    }
    const std::string base = baseName(argument);
    std::string source = findSourcePath(base);
    if (source.empty() && namesSourceFile(path))
        source = path;
    return {source, targetPath(base, targetDirectory)};
}

void writeBanner(Console& console)
{
    consoleText(console, "DOD2IZU ");
    consoleText(console, kVersion);
    writeMessage(console, "-                 Converts ProTracker modules to VornTracker format");
    std::string rule;
    for (int i = 0; i < 79; ++i)
        rule += console.utf8 ? "\u2500" : "\xC4";
    writeMessage(console, rule);
    writeMessage(console, "Command: DOD2IZU <modfile>");
}

namespace {

void writeHelp(Console& console)
{
    writeBanner(console);
    consoleLineEnd(console);
    for (const std::string_view line : kHelpLines)
        writeMessage(console, line);
}

void writeLossReport(Console& errors, const std::string& source, const LossReport& losses)
{
    const std::string name = escapeName(source);
    for (const std::string& line : lossLines(losses))
        writeError(errors, name, line);
    consoleFlush(errors);
}

// The source and the target, whose blocks are kept from one module to the next.
struct Streams {
    ByteSource source;
    ByteSink sink;
};

// Converts one module as its argument names it, with its outcome on `console`.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
ConversionResult runModule(const CommandLine& line, std::string_view argument, Streams& streams, Console& console,
                           Console& errors)
{
    const ModuleFiles files = findModuleFiles(argument, line.targetDirectory.value_or(""));
    if (files.source.empty())
        return endEarly(console, Outcome::sourceNotFound);
    if (line.noClobber && pathExists(files.target))
        return endEarly(console, Outcome::targetExists);
    ByteSource& source = streams.source;
    if (!openSource(source, files.source))
        return endEarly(console, Outcome::sourceNotFound);
    ByteSink& sink = streams.sink;
    TargetFile target;
    target.checkOnly = line.dryRun;
    target.noClobber = line.noClobber;
    if (!createTarget(target, files.target, sink, source.fd)) {
        closeSource(source);
        return endEarly(console, Outcome::targetNotCreated);
    }
    ConversionOptions options;
    options.unroll = line.unroll;
    options.countLosses = line.verbose;
    const ConversionResult result = convertModule(source, sink, target, console, options);
    closeSource(source);
    if (result.outcome == Outcome::converted && line.verbose)
        writeLossReport(errors, files.source, result.losses);
    return result;
}

// The modules in their order, each under its header when there are several,
// then the tally; a quiet run names only the failures, on `errors`.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
int runModules(const CommandLine& line, Console& console, Console& errors)
{
    // A quiet run's console goes nowhere: a failure is named by its outcome.
    Console quiet;
    quiet.out = nullptr;
    Console& out = line.quiet ? quiet : console;
    const bool headed = line.modules.size() > 1 && !line.quiet;
    Tally tally;
    Streams streams;
    for (std::size_t i = 0; i < line.modules.size(); ++i) {
        const std::string_view argument = line.modules[i];
        if (headed)
            writeHeader(console, argument, i == 0);
        const ConversionResult result = runModule(line, argument, streams, out, errors);
        if (line.quiet && talliedAs(result.outcome) == Tallied::failed) {
            writeError(errors, escapeName(argument), messageOf(result.outcome, result.module));
            consoleFlush(errors);
        }
        count(tally, result.outcome);
    }
    if (headed)
        writeTally(console, tally);
    return tally.failed > 0 ? 1 : 0;
}

} // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
int runFlow(int argc, char** argv, Console& console, Console& errors)
{
    CommandLine line;
    switch (parseCommandLine(argc, argv, line)) {
    case Parsed::usageError:
        consoleText(errors, "Try 'DOD2IZU --help' for more information.");
        consoleLineFeed(errors);
        consoleFlush(errors);
        return kUsageError;
    case Parsed::help: writeHelp(console); return 0;
    case Parsed::version: writeVersion(console); return 0;
    case Parsed::run: break;
    }
    if (line.targetDirectory && !checkTargetDirectory(*line.targetDirectory, errors))
        return kUsageError;
    // A lone empty name is no name, as without one.
    if (line.modules.empty() || (line.modules.size() == 1 && *line.modules[0] == 0)) {
        writeBanner(console);
        return 0;
    }
    return runModules(line, console, errors);
}

} // namespace dod2izu
