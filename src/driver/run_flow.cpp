#include "driver/run_flow.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/conversion_state.h"
#include "convert/stage_runner.h"
#include "driver/target_file.h"
#include "driver/version.h"

namespace dod2izu {

namespace {

bool isFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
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
        if ((best.empty() || path < best) && isFile(path))
            best = path;
    }
    ::closedir(dir);
    return best;
}

bool openSource(ByteSource& source, const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
        source = fileSource(fd);
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    return false;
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

} // namespace

int convertModule(ConversionState& state, TargetFile& target)
{
    StageOutcome outcome = runStages(state);
    if (outcome == StageOutcome::converted && !commitTarget(target, *state.target))
        outcome = StageOutcome::writeFailed;
    if (outcome != StageOutcome::converted)
        discardTarget(target, *state.target);
    writeOutcome(*state.console, outcome);
    return outcome == StageOutcome::converted ? 0 : 1;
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
        if (isFile(base + extension))
            return base + extension;
    }
    return findOtherCase(base);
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

void writeLossReport(Console& errors, const std::string& source, const LossReport& losses)
{
    for (const std::string& line : lossLines(losses)) {
        consoleText(errors, "DOD2IZU: ");
        consoleText(errors, source);
        consoleText(errors, ": ");
        consoleText(errors, line);
        consoleLineFeed(errors);
    }
    consoleFlush(errors);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): standard output, then standard error
int runFlow(int argc, const char* const* argv, Console& console, Console& errors)
{
    int next = 1;
    bool verbose = false;
    bool unroll = false;
    for (; next < argc; ++next) {
        const std::string_view option = argv[next];
        if (option == "-v" || option == "--verbose")
            verbose = true;
        else if (option == "-u" || option == "--unroll")
            unroll = true;
        else
            break;
    }
    std::string_view argument = next < argc ? argv[next] : "";
    if (argument == "-h" || argument == "--help") {
        argument = "";
    } else if (argument == "--version") {
        writeVersion(console);
        return 0;
    } else if (argument == "--") {
        argument = next + 1 < argc ? argv[next + 1] : "";
    }
    if (argument.empty()) {
        writeBanner(console);
        return 0;
    }

    const std::string base = baseName(argument);
    const std::string sourcePath = findSourcePath(base);
    ByteSource source;
    if (!openSource(source, sourcePath)) {
        consoleLineEnd(console);
        writeMessage(console, "MOD file not found.");
        return 1;
    }
    ByteSink sink;
    TargetFile target;
    if (!createTarget(target, base + ".VRN", sink, source.fd)) {
        closeSource(source);
        consoleLineEnd(console);
        writeMessage(console, "VRN file could not be created.");
        return 1;
    }
    auto state = std::make_unique<ConversionState>();
    state->source = &source;
    state->target = &sink;
    state->console = &console;
    state->date = todaysDate();
    state->countLosses = verbose;
    state->unroll = unroll;
    const int status = convertModule(*state, target);
    closeSource(source);
    if (status == 0 && verbose)
        writeLossReport(errors, sourcePath, state->losses);
    return status;
}

} // namespace dod2izu
