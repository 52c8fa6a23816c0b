#include "driver/target_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "driver/module_names.h"

namespace dod2izu {

void (*duringCommit)() = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kNameAttempts = 100;

// The temporary file that a signal must remove: a name in a directory, while
// one stands there. The handler can reach nothing but a global, and it only
// reads it; everything else changes it with the signals held.
struct PendingRemoval {
    int directory = -1;
    char name[32]{};
    volatile std::sig_atomic_t armed = 0;
};
PendingRemoval pendingRemoval; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void removeTemporaryAndRaise(int number)
{
    if (pendingRemoval.armed != 0)
        ::unlinkat(pendingRemoval.directory, pendingRemoval.name, 0);
    (void)std::signal(number, SIG_DFL);
    (void)std::raise(number);
}

sigset_t cleanupSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kCleanupSignals)
        sigaddset(&set, number);
    return set;
}

// Holds the cleanup signals back; returns the mask to restore.
sigset_t holdSignals()
{
    const sigset_t held = cleanupSignals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    return previous;
}

void releaseSignals(const sigset_t& previous)
{
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The mask to restore once the module is finished, when a signal came while
// its target was put in place and is held until then.
struct DeferredSignals {
    bool held = false;
    sigset_t previous{};
};
DeferredSignals deferredSignals; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Called with the signals held, once the target is in place or thrown away: a
// signal that came meanwhile stays held until releaseDeferredSignals.
void releaseOrDefer(const sigset_t& previous)
{
    sigset_t pending;
    bool came = false;
    if (::sigpending(&pending) == 0) {
        for (const int number : kCleanupSignals)
            came = came || sigismember(&pending, number) == 1;
    }
    if (came)
        deferredSignals = {true, previous};
    else
        releaseSignals(previous);
}

// Called with the signals held.
void armRemoval(TargetFile& target, const std::string& name)
{
    target.temporaryName = name;
    pendingRemoval.directory = target.directory;
    std::copy_n(name.c_str(), name.size() + 1, pendingRemoval.name);
    pendingRemoval.armed = 1;
}

void disarmRemoval(TargetFile& target)
{
    pendingRemoval.armed = 0;
    target.temporaryName.clear();
}

// "DOD2IZU-XXXXXX.tmp" with the six X drawn at random.
std::string temporaryName()
{
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6]{};
    if (::getentropy(random, sizeof random) != 0) {
        // Without a random source the clock will do: O_EXCL still keeps the name to us.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<std::uint8_t>((now.tv_nsec >> (i * 5)) ^ ::getpid());
    }
    std::string name = "DOD2IZU-";
    for (const std::uint8_t byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// Tries random names until `make` takes one that is free, and arms its removal.
// Returns what `make` returned: -1 if no name could be taken.
template <typename Make>
int takeFreeName(TargetFile& target, Make make)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName();
        const int result = make(name.c_str());
        if (result >= 0) {
            armRemoval(target, name);
            return result;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file gets its name through /proc in the end: without /proc it could never be committed.
bool procMounted()
{
    static const bool mounted = ::access("/proc/self/fd", F_OK) == 0;
    return mounted;
}

// An unnamed file leaves nothing behind whatever ends the process; where the
// file system has none, a new name that the signal handler removes.
int openTemporary(TargetFile& target, bool& unnamed)
{
    unnamed = false;
    if (target.options.unnamedAllowed && procMounted()) {
        // Nothing can open it before it has a name, so it takes a new file's mode from the start.
        const int fd = ::openat(target.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            unnamed = true;
            return fd;
        }
    }
    const sigset_t previous = holdSignals();
    const int fd = takeFreeName(target, [&target](const char* name) {
        return ::openat(target.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    releaseSignals(previous);
    return fd;
}

// Called with the signals held: a new target that is an unnamed file takes
// its own name at once, as there is nothing to replace.
bool linkInPlace(const TargetFile& target, int fd)
{
    return ::linkat(AT_FDCWD, descriptorPath(fd).c_str(), target.directory, target.fileName.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

// Called with the signals held.
bool nameUnnamed(TargetFile& target, int fd)
{
    const std::string self = descriptorPath(fd);
    return takeFreeName(target, [&target, &self](const char* name) {
        return ::linkat(AT_FDCWD, self.c_str(), target.directory, name, AT_SYMLINK_FOLLOW);
    }) == 0;
}

// Called with the signals held: the named temporary file takes the target's
// name, replacing what stands there.
bool renameOnto(const TargetFile& target)
{
    return ::renameat(target.directory, target.temporaryName.c_str(), target.directory, target.fileName.c_str()) == 0;
}

// Called with the signals held: the named temporary file takes the target's
// name only where none stands.
Commit renameWithoutReplace(const TargetFile& target)
{
    const int directory = target.directory;
    const char* from = target.temporaryName.c_str();
    const char* to = target.fileName.c_str();
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0)
        return Commit::done;
    // A file system that cannot rename so (NFS) can still link, which fails where a name stands just the same.
    if ((errno == EINVAL || errno == ENOSYS) && ::linkat(directory, from, directory, to, 0) == 0) {
        ::unlinkat(directory, from, 0);
        return Commit::done;
    }
    return errno == EEXIST ? Commit::exists : Commit::failed;
}

// A FIFO or a character device is written into where it stands, as cp writes into it.
bool isWrittenInto(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode);
}

// Whether a character device is a terminal, told without opening it, as an
// open may act on a device: by the device numbers of the terminal drivers.
bool isTerminalDevice(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode))
        return false;
    // Each line: name, node, major, then a minor or a range of them, "first-last".
    std::ifstream drivers("/proc/tty/drivers");
    std::string name;
    std::string node;
    unsigned driver = 0;
    unsigned first = 0;
    char dash = 0;
    unsigned last = 0;
    std::string rest;
    while (drivers >> name >> node >> driver >> first) {
        last = first;
        if (drivers.peek() == '-')
            drivers >> dash >> last;
        if (driver == major(info.st_rdev) && first <= minor(info.st_rdev) && minor(info.st_rdev) <= last)
            return true;
        std::getline(drivers, rest);
    }
    return false;
}

// Opens a FIFO or a character device to be written into: blocking, as cp
// opens it (a FIFO waits for its reader), creating and truncating nothing. A
// dry run opens nothing. False where it may not be written, or is a terminal.
bool openNode(TargetFile& target, const std::string& path, const struct stat& node)
{
    target.placement = Placement::writeInto;
    target.terminal = isTerminalDevice(node);
    if (target.terminal)
        return false;
    if (::access(path.c_str(), W_OK) != 0) {
        target.errorNumber = errno;
        return false;
    }
    if (target.options.checkOnly)
        return true;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        target.errorNumber = errno;
        return false;
    }
    // What was opened is what is written into: the name may have been swapped meanwhile.
    struct stat opened {};
    target.terminal = ::isatty(fd) == 1;
    if (target.terminal || ::fstat(fd, &opened) != 0 || !isWrittenInto(opened)) {
        ::close(fd);
        return false;
    }
    target.node = fd;
    return true;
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
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        resolved = path;
        return true;
    }
    std::error_code error;
    resolved = std::filesystem::canonical(path, error).string();
    struct stat info {};
    if (error || ::stat(resolved.c_str(), &info) != 0) {
        errorNumber = error ? error.value() : errno;
        return false;
    }
    errorNumber = S_ISDIR(info.st_mode) ? EISDIR : 0;
    return S_ISREG(info.st_mode);
}

// How much of a path names the nearest of its directories that exists, with
// that directory's stat: the directory part itself unless it is missing, then
// each directory above it in turn. 0 stands for the current directory. False
// if one is there but cannot be looked at, or is none.
bool nearestDirectory(const std::string& path, std::size_t& length, struct stat& info)
{
    length = fileNameStart(path);
    for (;;) {
        const std::string directory = length == 0 ? std::string(".") : path.substr(0, length);
        if (::stat(directory.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                return true;
            errno = ENOTDIR;
            return false;
        }
        // Up one: past the slashes that end this directory's name, to the slash before it.
        std::size_t end = length;
        while (end > 0 && path[end - 1] == '/')
            --end;
        if (errno != ENOENT || end == 0)
            return false;
        const std::size_t slash = path.rfind('/', end - 1);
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
    struct stat directory {};
    if (!resolveTarget(path, resolved, unused) || !nearestDirectory(resolved, length, directory))
        return false;
    place = {identityOf(directory), resolved.substr(length)};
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

// In a sticky directory only root and the owners of the file or the
// directory may replace a file.
bool mayReplace(const struct stat& directory, const struct stat& existing)
{
    const uid_t user = ::geteuid();
    return (directory.st_mode & S_ISVTX) == 0 || user == 0 || user == existing.st_uid || user == directory.st_uid;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void closeDirectory(TargetFile& target)
{
    if (target.directory >= 0)
        ::close(target.directory);
    target.directory = -1;
}

// Replacing the source by its own conversion would lose it.
bool isSource(const struct stat& existing, int sourceFd)
{
    struct stat source {};
    return sourceFd >= 0 && ::fstat(sourceFd, &source) == 0 && identityOf(source) == identityOf(existing);
}

// A name longer than the directory's file system holds would fail only once
// the conversion is done, when the finished file is put in place.
bool nameFits(const TargetFile& target)
{
    const long longest = ::fpathconf(target.directory, _PC_NAME_MAX);
    return longest < 0 || target.fileName.size() <= static_cast<std::size_t>(longest);
}

// What the checks found: whether the target may be written, and what it would replace.
struct TargetCheck {
    bool passed = false;
    bool exists = false;
    struct stat existing {};
};

// A check that failed, for the system's reason: the directory is closed again.
TargetCheck refused(TargetFile& target, int errorNumber)
{
    target.errorNumber = errorNumber;
    closeDirectory(target);
    return {};
}

// The reason against replacing what is not a regular file: a directory's,
// and none for a socket or a block device, which are never written.
int kindReason(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : 0; }

// The checking half of creating a target, also all a dry run does: the
// target's directory stays open in `target` only when the checks pass. Any
// target needs a directory that may be written; an existing one must also be
// a regular file that may be replaced and not the source itself (a directory,
// a socket or a block device is never replaced).
TargetCheck checkTarget(TargetFile& target, const std::string& path, int sourceFd)
{
    TargetCheck check;
    std::string resolved;
    if (!resolveTarget(path, resolved, target.errorNumber))
        return check;
    // The temporary name is relative to the directory, so it never makes a path longer than the target's.
    target.fileName = resolved.substr(fileNameStart(resolved));
    // A path that ends in "/" (-o out/), or none at all, names a directory at most.
    if (target.fileName.empty())
        return refused(target, resolved.empty() ? ENOENT : EISDIR);
    target.directory = ::open(directoryOf(resolved).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (target.directory < 0 || ::faccessat(target.directory, ".", W_OK | X_OK, 0) != 0)
        return refused(target, errno);
    check.exists = ::fstatat(target.directory, target.fileName.c_str(), &check.existing, 0) == 0;
    if ((!check.exists && errno == ENAMETOOLONG) || !nameFits(target))
        return refused(target, ENAMETOOLONG);
    // The directory tells whether the target may be replaced, and where the target is put.
    struct stat folder {};
    if (::fstat(target.directory, &folder) != 0)
        return refused(target, errno);
    target.place = {identityOf(folder), target.fileName};
    if (check.exists) {
        if (!S_ISREG(check.existing.st_mode))
            return refused(target, kindReason(check.existing));
        // What could not be opened for writing in place cannot be replaced either.
        if (::faccessat(target.directory, target.fileName.c_str(), W_OK, 0) != 0)
            return refused(target, errno);
        // As the system refuses to unlink it there.
        if (!mayReplace(folder, check.existing))
            return refused(target, EPERM);
        if (isSource(check.existing, sourceFd))
            return refused(target, 0);
    }
    check.passed = true;
    return check;
}

// Makes the directories of a path's directory part from `length` on, where
// they are missing, each mode 0777 less the umask. False, with errno, if one
// cannot be made.
bool makeMissingDirectories(const std::string& path, std::size_t length)
{
    const std::size_t end = fileNameStart(path);
    while (length < end) {
        const std::size_t slash = path.find('/', length);
        if (::mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        length = path.find_first_not_of('/', slash);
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
    if (::access(nearest.c_str(), W_OK | X_OK) != 0) {
        target.errorNumber = errno;
        return false;
    }
    const long longest = ::pathconf(nearest.c_str(), _PC_NAME_MAX);
    for (std::size_t at = length; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (longest >= 0 && end - at > static_cast<std::size_t>(longest)) {
            target.errorNumber = ENAMETOOLONG;
            return false;
        }
        at = std::min(path.find_first_not_of('/', end), path.size());
    }
    return placeOf(path, target.place);
}

// What -r finds of a target's directory: there, or made (ready for the
// checks), to be made in a dry run (its checks done), or not to be made.
enum class Directories : std::uint8_t { ready, wouldBeMade, refused };

Directories prepareDirectories(TargetFile& target, const std::string& path)
{
    std::size_t length = 0;
    struct stat nearest {};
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
    const int fd = target.placement == Placement::writeOut ? STDOUT_FILENO : target.node;
    if (result == Commit::done && !writeAll(fd, target.bytes.data(), target.bytes.size()))
        failCommit(target, result, errno);
    if (target.node >= 0 && ::close(target.node) != 0)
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
            linked = linkInPlace(target, sink.fd);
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
            result = renameWithoutReplace(target);
        else
            result = renameOnto(target) ? Commit::done : Commit::failed;
        if (result == Commit::failed)
            target.errorNumber = errno;
    } else if (linked && result != Commit::done) {
        ::unlinkat(target.directory, target.fileName.c_str(), 0); // it did not close whole: it may not stand
    }
    return result;
}

// The file made in the target's directory put in place with the signals
// held; anything but done throws it away.
Commit commitFile(TargetFile& target, ByteSink& sink, Commit result)
{
    const sigset_t previous = holdSignals();
    if (duringCommit != nullptr)
        duringCommit();
    result = putInPlace(target, sink, result);
    // The name is the target's now: nothing is left to remove.
    if (result == Commit::done)
        disarmRemoval(target);
    releaseOrDefer(previous);
    if (result == Commit::done)
        closeDirectory(target);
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
        struct stat output {};
        if (::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && isSource(output, sourceFd))
            return false;
        buildInMemory(target, sink);
        return true;
    }
    // A FIFO or a character device, through symlinks too, is never replaced.
    struct stat node {};
    if (::stat(path.c_str(), &node) == 0 && isWrittenInto(node)) {
        if (!openNode(target, path, node))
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
        closeDirectory(target);
        reuseForNowhere(sink);
        return true;
    }
    bool unnamed = false;
    const int fd = openTemporary(target, unnamed);
    if (fd < 0) {
        target.errorNumber = errno;
        closeDirectory(target);
        return false;
    }
    reuseForFile(sink, fd);
    target.placement = placementOf(unnamed, check.exists, target.options.noClobber);
    // The file that the target becomes, whichever way it is put in place.
    struct stat made {};
    if (::fstat(fd, &made) == 0)
        target.made = identityOf(made);
    // An existing target keeps its mode and owner; a new one gets a normal file's mode.
    if (check.exists) {
        // Giving a file away needs root; without it the file stays ours.
        [[maybe_unused]] const int owned = ::fchown(sink.fd, check.existing.st_uid, check.existing.st_gid);
        ::fchmod(sink.fd, check.existing.st_mode & 07777);
    } else if (!unnamed) {
        ::fchmod(sink.fd, newFileMode());
    }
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
        ::close(target.node);
    target.node = -1;
    const sigset_t previous = holdSignals();
    if (!target.temporaryName.empty())
        ::unlinkat(target.directory, target.temporaryName.c_str(), 0);
    disarmRemoval(target);
    releaseSignals(previous);
    closeDirectory(target);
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
    struct stat info {};
    TargetPlace place;
    if (!written.files.empty() && ::stat(path.c_str(), &info) == 0) {
        const FileIdentity file = identityOf(info);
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

void releaseDeferredSignals()
{
    if (!deferredSignals.held)
        return;
    deferredSignals.held = false;
    releaseSignals(deferredSignals.previous);
}

bool namesTerminal(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && isTerminalDevice(info);
}

void removeTemporaryOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndRaise;
    action.sa_mask = cleanupSignals();
    for (const int number : kCleanupSignals) {
        struct sigaction previous {};
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(number, &action, nullptr);
    }
}

} // namespace dod2izu
