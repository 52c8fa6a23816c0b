#include "driver/target_file.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::size_t fileNameStart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

static mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool createTarget(TargetFile& target, const std::string& path, BlockFile& file)
{
    target.path = path;
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // What could not be opened for writing in place cannot be replaced either.
    if (exists && (S_ISDIR(existing.st_mode) || ::access(path.c_str(), W_OK) != 0))
        return false;

    std::string name = path.substr(0, fileNameStart(path)) + "DOD2IZU-XXXXXX.tmp";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return false;
    target.tempPath = name;
    file.fd = fd;
    // An existing target keeps its mode and owner; a new one gets a normal file's mode.
    if (exists) {
        // Giving a file away needs root; without it the file stays ours.
        [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        ::fchmod(fd, newFileMode());
    }
    return true;
}

bool commitTarget(TargetFile& target, BlockFile& file)
{
    const bool closed = closeBlockFile(file);
    if (!closed || std::rename(target.tempPath.c_str(), target.path.c_str()) != 0) {
        discardTarget(target, file);
        return false;
    }
    target.tempPath.clear();
    return true;
}

void discardTarget(TargetFile& target, BlockFile& file)
{
    abandonBlockFile(file);
    if (!target.tempPath.empty())
        ::unlink(target.tempPath.c_str());
    target.tempPath.clear();
}
