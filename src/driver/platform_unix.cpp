// The calls that Linux's layer and the portable POSIX one share.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/module_names.h"
#include "driver/platform.h"
#include "driver/platform_unix.h"
#include "driver/target_file.h"
#include "driver/temporary_name.h"

namespace dod2izu {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#if defined(__GLIBC__)
// What the C library's heap keeps of the memory a module frees, and the
// blocks it takes from it rather than mapping them apart: a run converts
// module after module, each taking and freeing much the same memory, which
// it then finds in place instead of faulting fresh pages in. A block past
// the second (a large target kept in memory) is still mapped apart, and
// given back once freed.
constexpr int kKeptFreeMemory = 8 << 20;
constexpr int kLargestHeapBlock = 1 << 20;
#endif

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

// The signals held: how deep the holds nest, the mask to restore when the
// last is released, and whether one came while a target was put in place
// and stays held until the module is finished.
struct HeldSignals {
    int depth = 0;
    sigset_t previous{};
    bool deferred = false;
};
HeldSignals heldSignals; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A closed standard stream is opened on /dev/null, so that neither the source
// nor the target can take its number and receive the console text. It is
// opened for reading only: a write to it fails as on the closed stream, so a
// module for a closed standard output is a write error, not thrown away.
bool fillStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, as those below it are open.
        if (::open("/dev/null", O_RDONLY) != fd)
            return false;
    }
    return true;
}

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::directory;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISCHR(mode))
        return FileKind::characterDevice;
    if (S_ISLNK(mode))
        return FileKind::symlink;
    return FileKind::other;
}

FileKind kindOf(unsigned char type)
{
    switch (type) {
    case DT_REG: return FileKind::regular;
    case DT_DIR: return FileKind::directory;
    case DT_FIFO: return FileKind::fifo;
    case DT_CHR: return FileKind::characterDevice;
    case DT_LNK: return FileKind::symlink;
    case DT_UNKNOWN: return FileKind::missing;
    default: return FileKind::other;
    }
}

// A FIFO or a character device is written into where it stands, as cp writes into it.
bool isWrittenInto(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode);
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

// A check that failed, for the system's reason: the directory is closed again.
TargetCheck refused(TargetFile& target, int errorNumber)
{
    target.errorNumber = errorNumber;
    closeTargetDirectory(target);
    return {};
}

// The reason against replacing what is not a regular file: a directory's,
// and none for a socket or a block device, which are never written.
int kindReason(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : 0; }

} // namespace

bool prepareProcess()
{
    if (!fillStandardStreams())
        return false;
    // A file-size limit should end in "Error writing VRN file.", not a killed process.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // A console that cannot take the text stops nothing: a closed pipe neither.
    (void)std::signal(SIGPIPE, SIG_IGN);
    removeTemporaryOnSignals();
    // Without the user's locale the codeset stays ASCII and the banner uses 0xC4.
    (void)std::setlocale(LC_CTYPE, "");
#if defined(__GLIBC__)
    (void)mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
    (void)mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
#endif
    return true;
}

bool consoleTakesUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool fileStatus(const std::string& path, FileStatus& status, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        status = {};
        return false;
    }
    status = {kindOf(info.st_mode), identityOf(info)};
    return true;
}

bool readDirectory(const std::string& path, const std::function<void(DirectoryEntry&)>& visit,
                   FileIdentity* identity, int& errorNumber)
{
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        errorNumber = errno;
        return false;
    }
    errorNumber = 0;
    if (identity != nullptr) {
        struct stat info {};
        if (::fstat(::dirfd(directory), &info) != 0)
            errorNumber = errno;
        *identity = identityOf(info);
    }
    DirectoryEntry visited;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        visited.name = name;
        visited.kind = kindOf(entry->d_type);
        visit(visited);
    }
    if (errorNumber == 0)
        errorNumber = errno;
    ::closedir(directory);
    return errorNumber == 0;
}

int openSourceFile(const std::string& path, int& errorNumber)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        return -1;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags != -1 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        return fd;
    errorNumber = S_ISDIR(info.st_mode) ? EISDIR : 0;
    ::close(fd);
    return -1;
}

int duplicateStandardInput() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); }

bool standardOutputIsSource(int sourceFd)
{
    struct stat output {};
    return ::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && isSource(output, sourceFd);
}

bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

bool mayCreateIn(const std::string& directory) { return ::access(directory.c_str(), W_OK | X_OK) == 0; }

long longestNameIn(const std::string& directory) { return ::pathconf(directory.c_str(), _PC_NAME_MAX); }

bool leadsToNode(const std::string& path)
{
    struct stat node {};
    return ::stat(path.c_str(), &node) == 0 && isWrittenInto(node);
}

bool openNode(TargetFile& target, const std::string& path)
{
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        target.errorNumber = errno;
        return false;
    }
    target.terminal = isTerminalDevice(path, node);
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

bool namesTerminal(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && isTerminalDevice(path, info);
}

// Any target needs a directory that may be written; an existing one must also
// be a regular file that may be replaced and not the source itself (a
// directory, a socket or a block device is never replaced).
TargetCheck checkTargetPath(TargetFile& target, const std::string& resolved, int sourceFd)
{
    TargetCheck check;
    target.directoryPath = directoryOf(resolved);
    target.directory = openPlacingDirectory(target.directoryPath);
    if (target.directory < 0 || ::faccessat(target.directory, ".", W_OK | X_OK, 0) != 0)
        return refused(target, errno);
    struct stat existing {};
    check.exists = ::fstatat(target.directory, target.fileName.c_str(), &existing, 0) == 0;
    if ((!check.exists && errno == ENAMETOOLONG) || !nameFits(target))
        return refused(target, ENAMETOOLONG);
    // The directory tells whether the target may be replaced, and where the target is put.
    struct stat folder {};
    if (::fstat(target.directory, &folder) != 0)
        return refused(target, errno);
    target.place = {identityOf(folder), target.fileName};
    if (check.exists) {
        if (!S_ISREG(existing.st_mode))
            return refused(target, kindReason(existing));
        // What could not be opened for writing in place cannot be replaced either.
        if (::faccessat(target.directory, target.fileName.c_str(), W_OK, 0) != 0)
            return refused(target, errno);
        // As the system refuses to unlink it there.
        if (!mayReplace(folder, existing))
            return refused(target, EPERM);
        if (isSource(existing, sourceFd))
            return refused(target, 0);
        check.mode = existing.st_mode & 07777;
        check.owner = existing.st_uid;
        check.group = existing.st_gid;
    }
    check.passed = true;
    return check;
}

void closeTargetDirectory(TargetFile& target)
{
    if (target.directory >= 0)
        ::close(target.directory);
    target.directory = -1;
}

// An unnamed file leaves nothing behind whatever ends the process; where the
// file system has none, a new name that the signal handler removes.
int openTemporary(TargetFile& target, const TargetCheck& check, bool& unnamed)
{
    int fd = openUnnamedTemporary(target);
    unnamed = fd >= 0;
    if (!unnamed) {
        holdSignals();
        fd = takeFreeName(target, [&target](const std::string& name) {
            return ::openat(target.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        });
        releaseSignals();
        if (fd < 0)
            return -1;
    }
    // The file that the target becomes, whichever way it is put in place.
    struct stat made {};
    if (::fstat(fd, &made) == 0)
        target.made = identityOf(made);
    // An existing target keeps its mode and owner; a new one gets a normal file's mode.
    if (check.exists) {
        // Giving a file away needs root; without it the file stays ours.
        [[maybe_unused]] const int owned = ::fchown(fd, check.owner, check.group);
        ::fchmod(fd, static_cast<mode_t>(check.mode));
    } else if (!unnamed) {
        ::fchmod(fd, newFileMode());
    }
    return fd;
}

bool linkInPlace(const TargetFile& target)
{
    const int directory = target.directory;
    if (::linkat(directory, target.temporaryName.c_str(), directory, target.fileName.c_str(), 0) != 0)
        return false;
    ::unlinkat(directory, target.temporaryName.c_str(), 0);
    return true;
}

bool renameOnto(const TargetFile& target)
{
    return ::renameat(target.directory, target.temporaryName.c_str(), target.directory, target.fileName.c_str()) == 0;
}

void removeInDirectory(const TargetFile& target, const std::string& name)
{
    ::unlinkat(target.directory, name.c_str(), 0);
}

void holdSignals()
{
    if (heldSignals.depth++ > 0)
        return;
    const sigset_t held = cleanupSignals();
    ::sigprocmask(SIG_BLOCK, &held, &heldSignals.previous);
}

void releaseSignals()
{
    if (--heldSignals.depth == 0)
        ::sigprocmask(SIG_SETMASK, &heldSignals.previous, nullptr);
}

void releaseOrDeferSignals()
{
    sigset_t pending;
    bool came = false;
    if (::sigpending(&pending) == 0) {
        for (const int number : kCleanupSignals)
            came = came || sigismember(&pending, number) == 1;
    }
    if (came)
        heldSignals.deferred = true;
    else
        releaseSignals();
}

void releaseDeferredSignals()
{
    if (!heldSignals.deferred)
        return;
    heldSignals.deferred = false;
    releaseSignals();
}

void armRemoval(const TargetFile& target, const std::string& name)
{
    pendingRemoval.directory = target.directory;
    std::copy_n(name.c_str(), std::min(name.size() + 1, sizeof pendingRemoval.name), pendingRemoval.name);
    pendingRemoval.armed = 1;
}

void disarmRemoval() { pendingRemoval.armed = 0; }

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

void randomBytes(std::uint8_t* into, std::size_t count)
{
    if (::getentropy(into, count) == 0)
        return;
    // Without a random source the clock will do: O_EXCL still keeps the name to us.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (std::size_t i = 0; i < count; ++i)
        into[i] = static_cast<std::uint8_t>((now.tv_nsec >> (i * 5)) ^ ::getpid());
}

} // namespace dod2izu
