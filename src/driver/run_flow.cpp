#include "driver/run_flow.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "driver/command_line.h"
#include "driver/json_report.h"
#include "driver/module_names.h"
#include "driver/platform.h"
#include "driver/target_file.h"
#include "driver/tree_walk.h"

namespace dod2izu {

namespace {

// "DOD2IZU: <what>: <message>", a line on standard error; a name in `what` comes escaped.
void writeError(Console& errors, const std::string& what, std::string_view message)
{
    consoleText(errors, "DOD2IZU: ");
    consoleText(errors, what);
    consoleText(errors, ": ");
    consoleText(errors, message);
    consoleLineFeed(errors);
}

// A module's run that ends before its conversion, with the outcome's line
// and the system's reason for it, if any.
ModuleEnd endEarly(Console& console, FileOutcome outcome, int errorNumber = 0)
{
    writeOutcome(console, rowOf(outcome));
    ModuleEnd end;
    end.file = outcome;
    end.conversion.errorNumber = errorNumber;
    return end;
}

// As head(1) heads each file: an empty line between one block and the next.
void writeHeader(Console& console, std::string_view argument, bool first)
{
    if (!first)
        consoleLineEnd(console);
    consoleText(console, "==> ");
    consoleText(console, escapeName(argument));
    consoleLine(console, " <==");
}

struct Tally {
    long converted = 0;
    long skipped = 0;
    long failed = 0;
};

void count(Tally& tally, const ModuleEnd& end)
{
    switch (rowOf(end).tallied) {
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
    consoleLine(console, " failed.");
    consoleFlush(console);
}

// Why a path is no directory: the system's reason, or 0 when it is one.
int whyNoDirectory(const std::string& path)
{
    FileStatus info;
    return !fileStatus(path, info) ? errno : info.kind == FileKind::directory ? 0 : ENOTDIR;
}

// False, with the system's reason on `errors`, unless the target directory is
// one; or, under -r, which makes it, one that is missing in a directory.
bool checkTargetDirectory(const std::string& directory, bool recursive, Console& errors)
{
    int reason = whyNoDirectory(directory);
    if (reason == ENOENT && recursive) {
        const std::size_t end = directory.find_last_not_of(kPathSeparators);
        reason = whyNoDirectory(end == std::string::npos ? directory : directoryOf(directory.substr(0, end + 1)));
    }
    if (reason == 0)
        return true;
    writeError(errors, "target directory '" + escapeName(directory) + "'", std::strerror(reason));
    consoleFlush(errors);
    return false;
}

void writeLossReport(Console& errors, const std::string& source, const LossReport& losses)
{
    const std::string name = escapeName(source);
    for (const std::string& line : lossLines(losses))
        writeError(errors, name, line);
    consoleFlush(errors);
}

// What a run keeps from one module to the next: the blocks of the source and
// the target, the targets it has written, and the directories the lookup read.
struct RunState {
    ByteSource source;
    ByteSink sink;
    WrittenTargets written;
    DirectoryListings listings;
};

// Converts one module from the files its argument names, with its outcome on `console`.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
ModuleEnd runModule(const CommandLine& line, const ModuleFiles& files, RunState& run, Console& console,
                    Console& errors)
{
    if (files.sourcePath.empty())
        return endEarly(console, FileOutcome::sourceNotFound, files.errorNumber);
    // -n and what this run wrote concern files: standard output takes its one module.
    const bool toFile = !files.toStandardOutput;
    if (toFile && line.noClobber && targetNameTaken(files.targetPath))
        return endEarly(console, FileOutcome::targetExists);
    // The target written first stays. Under -n the later module is skipped, as it finds the name
    // taken (or in a dry run would have).
    if (toFile && writtenBefore(run.written, files.targetPath))
        return endEarly(console, line.noClobber ? FileOutcome::targetExists : FileOutcome::targetWrittenTwice);
    ByteSource& source = run.source;
    int whyNot = 0;
    if (!openSource(source, files.sourcePath, whyNot))
        return endEarly(console, FileOutcome::sourceNotFound, whyNot);
    ByteSink& sink = run.sink;
    TargetFile target;
    target.options.standardOutput = files.toStandardOutput;
    target.options.checkOnly = line.dryRun;
    target.options.noClobber = line.noClobber;
    target.options.makeDirectories = line.recursive;
    if (!createTarget(target, files.targetPath, sink, source.fd)) {
        closeSource(source);
        if (target.terminal)
            return endEarly(console, FileOutcome::targetTerminal);
        return endEarly(console, FileOutcome::targetNotCreated, target.errorNumber);
    }
    ConversionOptions options;
    options.date = line.date;
    options.unroll = line.unroll;
    options.countLosses = line.verbose || line.json;
    const ModuleEnd end = convertModule(source, sink, target, console, options);
    closeSource(source);
    if (wasConverted(end)) {
        // A run of one module has no later one to keep from its target.
        if (line.modules.size() > 1 || line.recursive)
            rememberTarget(run.written, target);
        if (line.verbose && !line.json)
            writeLossReport(errors, files.sourcePath, end.conversion.losses);
    }
    return end;
}

// Where a run tells of its modules besides their console: the failure lines
// of a quiet run on standard error, and the JSON lines.
struct RunReports {
    Console& errors;
    bool failureLines = false;
    std::optional<Console> json;
};

// A module's failure line and JSON line, as the run asks for them. A
// failure's message ends with the system's reason, where it gives one, and
// its line names the target too when the failure is the target's.
void reportModule(RunReports& reports, std::string_view argument, const ModuleFiles& files, const ModuleEnd& end)
{
    const OutcomeRow& row = rowOf(end);
    const ConversionResult& result = end.conversion;
    std::string message = messageOf(row, result.details);
    if (result.errorNumber != 0)
        message.append(" (").append(std::strerror(result.errorNumber)).append(")");
    if (reports.failureLines && row.tallied == Tallied::failed) {
        std::string what = escapeName(argument);
        if (row.of == Of::target)
            what.append(": ").append(escapeName(files.targetPath));
        writeError(reports.errors, what, message);
        consoleFlush(reports.errors);
    }
    if (reports.json) {
        Console& json = *reports.json;
        const std::string_view shownSource = files.sourcePath.empty() ? argument : files.sourcePath;
        consoleText(json, moduleJson(shownSource, files.targetPath, message, end));
        consoleLineFeed(json);
        consoleFlush(json);
    }
}

// The modules of a run in their order, each under its header when there are
// several, and how they went.
struct Batch {
    const CommandLine& line;
    Console& console;                  // the headers' and the tally's
    Console& out;                      // the modules': the console, or nowhere
    Console& errors;
    bool headed = false;
    bool first = true;
    RunReports reports;
    Tally tally;
    RunState run;
};

// The module's header, when the run has them.
void startModule(Batch& batch, std::string_view shown)
{
    if (batch.headed)
        writeHeader(batch.console, shown, batch.first);
    batch.first = false;
}

// A module's lines and its count, once it has run.
void endModule(Batch& batch, std::string_view shown, const ModuleFiles& files, const ModuleEnd& end)
{
    reportModule(batch.reports, shown, files, end);
    count(batch.tally, end);
    // A signal that came while the target was put in place ends the run here, the module finished.
    releaseDeferredSignals();
}

// Each module file of a tree, shown by its path, with its target beside it or
// at the same place below the target directory; a directory that cannot be
// read is a failure of its own.
void runTree(Batch& batch, const std::string& root)
{
    const std::optional<std::string>& targetDirectory = batch.line.targetDirectory;
    walkTree(root, [&batch, &targetDirectory](const WalkStep& step) {
        startModule(batch, step.path);
        if (step.unreadable != 0) {
            endModule(batch, step.path, {},
                      endEarly(batch.out, FileOutcome::directoryUnreadable, step.unreadable));
            return;
        }
        const std::string mirrored =
            targetDirectory ? joined(*targetDirectory, std::string_view(step.path).substr(
                                                           step.below, fileNameStart(step.path) - step.below))
                            : std::string();
        const ModuleFiles files = sourceFileFiles(step.path, mirrored);
        endModule(batch, step.path, files, runModule(batch.line, files, batch.run, batch.out, batch.errors));
    });
}

// Whether the run walks a tree: it then has headers however many names it has.
bool walksATree(const CommandLine& line)
{
    return line.recursive && std::any_of(line.modules.begin(), line.modules.end(), [](const char* name) {
               return !isStandardStream(name) && namesDirectory(name);
           });
}

// The modules in their order, each under its header when there are several,
// then the tally; a quiet run names only the failures, on `errors`, and a
// run with --json prints a JSON line for each module in place of the console.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
int runModules(const CommandLine& line, Console& console, Console& errors)
{
    // A quiet run's console goes nowhere: a failure is named by its outcome.
    Console quiet;
    quiet.out = nullptr;
    const bool silent = line.quiet || line.json;
    Batch batch{line, console, silent ? quiet : console, errors, false, true, {errors, silent, {}}, {}, {}};
    batch.headed = !silent && (line.modules.size() > 1 || walksATree(line));
    if (line.json)
        batch.reports.json = wholeLines(console);
    for (const char* name : line.modules) {
        const std::string_view argument = name;
        if (line.recursive && !isStandardStream(argument) && namesDirectory(name)) {
            runTree(batch, name);
            continue;
        }
        startModule(batch, argument);
        const ModuleFiles files =
            findModuleFiles(argument, line.targetDirectory.value_or(""), line.output, batch.run.listings);
        endModule(batch, argument, files, runModule(line, files, batch.run, batch.out, errors));
    }
    if (batch.headed)
        writeTally(console, batch.tally);
    return batch.tally.failed > 0 ? 1 : 0;
}

} // namespace

ModuleEnd finishModule(TargetFile& target, ByteSink& sink, Console& console, const ConversionResult& result)
{
    ModuleEnd end{result, {}};
    ConversionResult& conversion = end.conversion;
    if (conversion.outcome != ModuleOutcome::converted) {
        discardTarget(target, sink);
    } else {
        switch (commitTarget(target, sink)) {
        case Commit::done: break;
        case Commit::exists: end.file = FileOutcome::targetTaken; break;
        case Commit::failed:
            conversion.outcome = ModuleOutcome::writeError;
            conversion.errorNumber = target.errorNumber;
            break;
        }
    }
    writeOutcome(console, rowOf(end), conversion.details);
    return end;
}

ModuleEnd convertModule(ByteSource& source, ByteSink& sink, TargetFile& target, Console& console,
                        const ConversionOptions& options)
{
    return finishModule(target, sink, console, runConversion(source, sink, console, options));
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
int runFlow(int argc, char** argv, Console& console, Console& errors)
{
    CommandLine line;
    switch (parseCommandLine(argc, argv, line, std::getenv("POSIXLY_CORRECT"))) {
    case Parsed::usageError: writeUsageError(errors, line.usageMessage); return kUsageError;
    case Parsed::help: writeHelp(console); return 0;
    case Parsed::version: writeVersion(console); return 0;
    case Parsed::run: break;
    }
    if (!checkCombination(line, errors) || !resolveDate(line, std::getenv("SOURCE_DATE_EPOCH"), errors))
        return kUsageError;
    // A lone empty name is no name, as without one.
    const bool named = !line.modules.empty() && !(line.modules.size() == 1 && *line.modules[0] == 0);
    // Standard output then carries the module's bytes and nothing else, and
    // the console text goes to standard error; a terminal takes no module,
    // on standard output or named by -o.
    const bool toOutput = writesStandardOutput(line);
    if (named && (toOutput ? isTerminal(kStandardOutput) : line.output && namesTerminal(*line.output))) {
        writeUsageError(errors, kNotToATerminal);
        return kUsageError;
    }
    if (line.targetDirectory && !checkTargetDirectory(*line.targetDirectory, line.recursive, errors))
        return kUsageError;
    Console& shown = toOutput ? errors : console;
    if (!named) {
        // A script's run on no module gets no line.
        if (!line.json)
            writeBanner(shown);
        return 0;
    }
    return runModules(line, shown, errors);
}

int runTool(int argc, char** argv)
{
    if (!prepareProcess())
        return 1;
    Console console;
    console.utf8 = consoleTakesUtf8();
    Console errors;
    errors.lineFd = kStandardError;
    errors.utf8 = console.utf8;
    return runFlow(argc, argv, console, errors);
}

} // namespace dod2izu
