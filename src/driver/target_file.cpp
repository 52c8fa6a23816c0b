#include "driver/target_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "driver/module_names.h"
#include "driver/platform.h"
#include "driver/temporary_name.h"
#include "io/system.h"

namespace dod2izu {

void (*duringCommit)() = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::string temporaryName()
{
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6]{};
    randomBytes(random, sizeof random);
    std::string name = "DOD2IZU-";
    for (const std::uint8_t byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name + ".tmp";
}

void armTemporary(TargetFile& target, const std::string& name)
{
    target.temporaryName = name;
    armRemoval(target, name);
}

namespace {

void disarmTemporary(TargetFile& target)
{
    disarmRemoval();
    target.temporaryName.clear();
}

// What is written out whole at the end, standard output's target or a node's,
// is built in memory, as its header is completed last; a dry run's goes nowhere.
void buildInMemory(TargetFile& target, ByteSink& sink)
{
    if (target.options.checkOnly)
        reuseForNowhere(sink);
    else
        sink = memorySink(target.bytes);
}

// A symlinked target stands for the regular file it leads to, through any
// number of links: that file is replaced, and the link stays. False, with
// the system's reason (EISDIR for a directory, 0 for another kind of file),
// for a link that leads to none.
bool resolveTarget(const std::string& path, std::string& resolved, int& errorNumber)
{
    FileStatus link;
    if (!fileStatus(path, link, false) || link.kind != FileKind::symlink) {
        resolved = path;
        return true;
    }
    std::error_code error;
    resolved = std::filesystem::canonical(path, error).string();
    FileStatus info;
    if (error || !fileStatus(resolved, info)) {
        errorNumber = error ? error.value() : errno;
        return false;
    }
    errorNumber = info.kind == FileKind::directory ? EISDIR : 0;
    return info.kind == FileKind::regular;
}

// How much of a path names the nearest of its directories that exists, with
// that directory's status: the directory part itself unless it is missing, then
// each directory above it in turn. 0 stands for the current directory. False
// if one is there but cannot be looked at, or is none.
bool nearestDirectory(const std::string& path, std::size_t& length, FileStatus& info)
{
    length = fileNameStart(path);
    for (;;) {
        const std::string directory = length == 0 ? std::string(".") : path.substr(0, length);
        if (fileStatus(directory, info)) {
            if (info.kind == FileKind::directory)
                return true;
            errno = ENOTDIR;
            return false;
        }
        // Up one: past the slashes that end this directory's name, to the slash before it.
        std::size_t end = length;
        while (end > 0 && isPathSeparator(path[end - 1]))
            --end;
        if (errno != ENOENT || end == 0)
            return false;
        const std::size_t slash = path.find_last_of(kPathSeparators, end - 1);
        length = slash == std::string::npos ? 0 : slash + 1;
    }
}

// Where a target's path leads: its directory, by device and inode, and its
// name there. A target whose directories are still to be made (-r, in a dry
// run) is placed by the nearest directory that exists and the path below it.
bool placeOf(const std::string& path, TargetPlace& place)
{
    std::string resolved;
    int unused = 0;
    std::size_t length = 0;
    FileStatus directory;
    if (!resolveTarget(path, resolved, unused) || !nearestDirectory(resolved, length, directory))
        return false;
    place = {directory.identity, resolved.substr(length)};
    return true;
}

// A place folded into 64 bits (FNV-1a), as a written file keeps it.
std::uint64_t placeKey(const TargetPlace& place)
{
    std::uint64_t key = 0xCBF29CE484222325;
    const auto fold = [&key](const void* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            key = (key ^ static_cast<const std::uint8_t*>(bytes)[i]) * 0x100000001B3;
    };
    fold(&place.directory.device, sizeof place.directory.device);
    fold(&place.directory.inode, sizeof place.directory.inode);
    fold(place.name.data(), place.name.size());
    return key;
}
// The checking half of creating a target, also all a dry run does: the
// target's directory stays open in `target` only when the checks pass.
TargetCheck checkTarget(TargetFile& target, const std::string& path, int sourceFd)
{
    std::string resolved;
    if (!resolveTarget(path, resolved, target.errorNumber))
        return {};
    // The temporary name is relative to the directory, so it never makes a path longer than the target's.
    target.fileName = resolved.substr(fileNameStart(resolved));
    // A path that ends in "/" (-o out/), or none at all, names a directory at most.
    if (target.fileName.empty()) {
        target.errorNumber = resolved.empty() ? ENOENT : EISDIR;
        return {};
    }
    return checkTargetPath(target, resolved, sourceFd);
}

// Makes the directories of a path's directory part from `length` on, where
// they are missing, each mode 0777 less the umask. False, with errno, if one
// cannot be made.
bool makeMissingDirectories(const std::string& path, std::size_t length)
{
    const std::size_t end = fileNameStart(path);
    while (length < end) {
        const std::size_t slash = path.find_first_of(kPathSeparators, length);
        if (!makeDirectory(path.substr(0, slash)))
            return false;
        length = path.find_first_not_of(kPathSeparators, slash);
    }
    return true;
}

// Whether the directories that a dry run's target lacks, from `length` on,
// could be made: the nearest that exists may be written, and each name fits
// its file system. Its place is then where the target would be put. False,
// with the system's reason, if not.
bool couldMakeDirectories(TargetFile& target, const std::string& path, std::size_t length)
{
    const std::string nearest = length == 0 ? std::string(".") : path.substr(0, length);
    if (!mayCreateIn(nearest)) {
        target.errorNumber = errno;
        return false;
    }
    const long longest = longestNameIn(nearest);
    for (std::size_t at = length; at < path.size();) {
        const std::size_t end = std::min(path.find_first_of(kPathSeparators, at), path.size());
        if (longest >= 0 && end - at > static_cast<std::size_t>(longest)) {
            target.errorNumber = ENAMETOOLONG;
            return false;
        }
        at = std::min(path.find_first_not_of(kPathSeparators, end), path.size());
    }
    return placeOf(path, target.place);
}

// What -r finds of a target's directory: there, or made (ready for the
// checks), to be made in a dry run (its checks done), or not to be made.
enum class Directories : std::uint8_t { ready, wouldBeMade, refused };

Directories prepareDirectories(TargetFile& target, const std::string& path)
{
    std::size_t length = 0;
    FileStatus nearest;
    // Not missing, or not missing alone: the checks tell what is wrong with it.
    if (!nearestDirectory(path, length, nearest) || length == fileNameStart(path))
        return Directories::ready;
    if (target.options.checkOnly)
        return couldMakeDirectories(target, path, length) ? Directories::wouldBeMade : Directories::refused;
    if (makeMissingDirectories(path, length))
        return Directories::ready;
    target.errorNumber = errno;
    return Directories::refused;
}

// How a file made in the target's directory is put in place: an unnamed file
// is linked to a name where none stands, and where one does (not under -n)
// named beside it to be renamed onto it; a named one is renamed.
Placement placementOf(bool unnamed, bool replaces, bool noClobber)
{
    if (unnamed)
        return replaces && !noClobber ? Placement::nameThenRename : Placement::linkNew;
    return noClobber ? Placement::renameNoReplace : Placement::rename;
}

// The first failure of a commit stands, with its reason; a name found taken is no failure.
void failCommit(TargetFile& target, Commit& result, int errorNumber)
{
    if (result != Commit::done)
        return;
    target.errorNumber = errorNumber;
    result = Commit::failed;
}

// Standard output's target, or a node's: its bytes written out whole, and the node closed.
Commit writeOut(TargetFile& target, Commit result)
{
    const int fd = target.placement == Placement::writeOut ? kStandardOutput : target.node;
    if (result == Commit::done && !writeAll(fd, target.bytes.data(), target.bytes.size()))
        failCommit(target, result, errno);
    if (target.node >= 0 && !closeFile(target.node))
        failCommit(target, result, errno);
    target.node = -1;
    return result;
}

// Called with the signals held: the file made in the target's directory
// takes the target's name, as its placement says. An unnamed file is linked
// or named through its descriptor, before it is closed; a named one is
// renamed once it has closed whole, so that a failed close leaves the old
// target.
Commit putInPlace(TargetFile& target, ByteSink& sink, Commit result)
{
    bool linked = false;
    if (result == Commit::done) {
        switch (target.placement) {
        case Placement::linkNew:
            linked = linkUnnamed(target, sink.fd);
            if (linked)
                break;
            if (target.options.noClobber) {
                if (errno == EEXIST)
                    result = Commit::exists;
                else
                    failCommit(target, result, errno);
                break;
            }
            // A file that has come to stand at the name since the checks is replaced by a rename, as an old one is.
            [[fallthrough]];
        case Placement::nameThenRename:
            if (!nameUnnamed(target, sink.fd))
                failCommit(target, result, errno);
            break;
        case Placement::none:
        case Placement::writeOut:
        case Placement::writeInto:
        case Placement::rename:
        case Placement::renameNoReplace: break;
        }
    }
    if (!closeSink(sink))
        failCommit(target, result, sink.errorNumber);
    if (result == Commit::done && !linked) {
        if (target.placement == Placement::renameNoReplace)
            result = renameWithoutReplacing(target) ? Commit::done : errno == EEXIST ? Commit::exists : Commit::failed;
        else
            result = renameOnto(target) ? Commit::done : Commit::failed;
        if (result == Commit::failed)
            target.errorNumber = errno;
    } else if (linked && result != Commit::done) {
        removeInDirectory(target, target.fileName); // it did not close whole: it may not stand
    }
    return result;
}

// The file made in the target's directory put in place with the signals
// held; anything but done throws it away.
Commit commitFile(TargetFile& target, ByteSink& sink, Commit result)
{
    holdSignals();
    if (duringCommit != nullptr)
        duringCommit();
    result = putInPlace(target, sink, result);
    // The name is the target's now: nothing is left to remove.
    if (result == Commit::done)
        disarmTemporary(target);
    releaseOrDeferSignals();
    if (result == Commit::done)
        closeTargetDirectory(target);
    else
        discardTarget(target, sink);
    return result;
}

} // namespace

bool createTarget(TargetFile& target, const std::string& path, ByteSink& sink, int sourceFd)
{
    if (target.options.standardOutput) {
        target.placement = Placement::writeOut;
        // Standard output opened on the source (1<>song.mod, >>song.mod) would write over it.
        if (standardOutputIsSource(sourceFd))
            return false;
        buildInMemory(target, sink);
        return true;
    }
    // A FIFO or a character device, through symlinks too, is never replaced.
    if (leadsToNode(path)) {
        target.placement = Placement::writeInto;
        if (!openNode(target, path))
            return false;
        buildInMemory(target, sink);
        return true;
    }
    if (target.options.makeDirectories) {
        switch (prepareDirectories(target, path)) {
        case Directories::ready: break;
        case Directories::wouldBeMade: reuseForNowhere(sink); return true;
        case Directories::refused: return false;
        }
    }
    const TargetCheck check = checkTarget(target, path, sourceFd);
    if (!check.passed)
        return false;
    if (target.options.checkOnly) {
        closeTargetDirectory(target);
        reuseForNowhere(sink);
        return true;
    }
    bool unnamed = false;
    const int fd = openTemporary(target, check, unnamed);
    if (fd < 0) {
        target.errorNumber = errno;
        closeTargetDirectory(target);
        return false;
    }
    reuseForFile(sink, fd);
    target.placement = placementOf(unnamed, check.exists, target.options.noClobber);
    return true;
}

Commit commitTarget(TargetFile& target, ByteSink& sink)
{
    Commit result = Commit::done;
    if (!finishSink(sink))
        failCommit(target, result, sink.errorNumber);
    if (target.options.checkOnly)
        return result;
    switch (target.placement) {
    case Placement::writeOut:
    case Placement::writeInto: return writeOut(target, result);
    case Placement::linkNew:
    case Placement::nameThenRename:
    case Placement::rename:
    case Placement::renameNoReplace: return commitFile(target, sink, result);
    case Placement::none: break;
    }
    return result;
}

void discardTarget(TargetFile& target, ByteSink& sink)
{
    abandonSink(sink);
    if (target.node >= 0)
        (void)closeFile(target.node);
    target.node = -1;
    holdSignals();
    if (!target.temporaryName.empty())
        removeInDirectory(target, target.temporaryName);
    disarmTemporary(target);
    releaseSignals();
    closeTargetDirectory(target);
}

void rememberTarget(WrittenTargets& written, const TargetFile& target)
{
    // What is written into stays what it was: no file of this run's stands there.
    if (target.placement == Placement::writeOut || target.placement == Placement::writeInto)
        return;
    if (target.options.checkOnly) {
        written.places.insert(target.place);
        return;
    }
    const WrittenFile file{target.made, placeKey(target.place)};
    const auto at = std::lower_bound(written.files.begin(), written.files.end(), file);
    if (at == written.files.end() || file < *at)
        written.files.insert(at, file);
}

bool writtenBefore(const WrittenTargets& written, const std::string& path)
{
    // What the path leads to now, through any symlinks, by its identity, and
    // then where it leads: a file of another process's may have been given the inode.
    FileStatus info;
    TargetPlace place;
    if (!written.files.empty() && fileStatus(path, info)) {
        const FileIdentity file = info.identity;
        auto at = std::lower_bound(written.files.begin(), written.files.end(), WrittenFile{file, 0});
        if (at != written.files.end() && at->file == file && placeOf(path, place)) {
            const std::uint64_t key = placeKey(place);
            for (; at != written.files.end() && at->file == file; ++at) {
                if (at->place == key)
                    return true;
            }
        }
    }
    return !written.places.empty() && placeOf(path, place) && written.places.contains(place);
}

} // namespace dod2izu
