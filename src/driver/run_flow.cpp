#include "driver/run_flow.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/conversion_state.h"
#include "convert/header_conversion.h"
#include "convert/pattern_conversion.h"
#include "convert/sample_conversion.h"
#include "convert/song_unroll.h"
#include "driver/target_file.h"

namespace {

constexpr std::string_view kVersion = "V1.3";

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

bool openSource(BlockFile& source, const std::string& path)
{
    if (path.empty())
        return false;
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (source.fd >= 0 && ::fstat(source.fd, &info) == 0 && !S_ISDIR(info.st_mode))
        return true;
    closeBlockFile(source);
    return false;
}

void writeMessage(Console& console, std::string_view message)
{
    consoleText(console, message);
    consoleLineEnd(console);
}

// Neither a read nor a write has failed so far.
bool goesOn(const ConversionState& state)
{
    return !state.readFailed && !state.writeFailed;
}

void writeVersion(Console& console)
{
    consoleText(console, "DOD2IZU ");
    writeMessage(console, kVersion);
}

} // namespace

int convertModule(ConversionState& state, TargetFile& target)
{
    const bool recognised = convertHeader(state);
    if (recognised && goesOn(state))
        convertPatterns(state);
    if (recognised && state.unroll && goesOn(state))
        unrollSong(state);
    if (recognised && goesOn(state))
        convertSamples(state);
    if (recognised && goesOn(state) && commitTarget(target, state.target))
        return 0;
    discardTarget(target, state.target);
    // An unrecognised source has had its message from the header stage.
    if (state.readFailed || recognised) {
        consoleLineFeed(*state.console);
        writeMessage(*state.console, state.readFailed ? "Error reading MOD file." : "Error writing VRN file.");
    }
    return 1;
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
    auto state = std::make_unique<ConversionState>();
    state->console = &console;
    state->countLosses = verbose;
    state->unroll = unroll;
    if (!openSource(state->source, sourcePath)) {
        consoleLineEnd(console);
        writeMessage(console, "MOD file not found.");
        return 1;
    }
    TargetFile target;
    if (!createTarget(target, base + ".VRN", state->target, state->source.fd)) {
        closeBlockFile(state->source);
        consoleLineEnd(console);
        writeMessage(console, "VRN file could not be created.");
        return 1;
    }
    const int status = convertModule(*state, target);
    closeBlockFile(state->source);
    if (status == 0) {
        consoleLineFeed(console);
        writeMessage(console, "Successfully converted.");
    }
    consoleFlush(console);
    if (status == 0 && verbose)
        writeLossReport(errors, sourcePath, state->losses);
    return status;
}
