// Linux's own: unnamed temporary files (O_TMPFILE), given their name through
// /proc, a rename that refuses to replace (renameat2), directories opened
// as paths alone (O_PATH), and the terminals told by their drivers' numbers.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "driver/platform.h"
#include "driver/platform_unix.h"
#include "driver/target_file.h"
#include "driver/temporary_name.h"

namespace dod2izu {

const char* platformLayer() { return "linux"; }

namespace {

std::string descriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

// An unnamed file gets its name through /proc in the end: without /proc it could never be committed.
bool hasUnnamedTemporaries()
{
    static const bool mounted = ::access("/proc/self/fd", F_OK) == 0;
    return mounted;
}

int openUnnamedTemporary(const TargetFile& target)
{
    if (!target.options.unnamedAllowed || !hasUnnamedTemporaries())
        return -1;
    // Nothing can open it before it has a name, so it takes a new file's mode from the start.
    return ::openat(target.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

int openPlacingDirectory(const std::string& path)
{
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A new target that is an unnamed file takes its own name at once, as there is nothing to replace.
bool linkUnnamed(const TargetFile& target, int fd)
{
    return ::linkat(AT_FDCWD, descriptorPath(fd).c_str(), target.directory, target.fileName.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

bool nameUnnamed(TargetFile& target, int fd)
{
    const std::string self = descriptorPath(fd);
    return takeFreeName(target, [&target, &self](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), target.directory, name.c_str(), AT_SYMLINK_FOLLOW);
    }) == 0;
}

bool renameWithoutReplacing(const TargetFile& target)
{
    const int directory = target.directory;
    const char* from = target.temporaryName.c_str();
    const char* to = target.fileName.c_str();
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot rename so (NFS) can still link, which fails where a name stands just the same.
    return (errno == EINVAL || errno == ENOSYS) && linkInPlace(target);
}

// Told without opening it, as an open may act on a device: by the device
// numbers of the terminal drivers.
bool isTerminalDevice(const std::string& /*path*/, const struct stat& info)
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

} // namespace dod2izu
