// Any POSIX system's (macOS, the BSDs): no unnamed temporary files, so a
// named one beside the target, which a signal that ends the process removes
// (SIGKILL cannot be caught: it may leave one behind); link + unlink for a
// rename that must not replace, as link fails where a name stands; no /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/platform.h"
#include "driver/platform_unix.h"
#include "driver/target_file.h"

namespace dod2izu {

const char* platformLayer() { return "posix"; }

int openUnnamedTemporary(const TargetFile& /*target*/) { return -1; }

int openPlacingDirectory(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool renameWithoutReplacing(const TargetFile& target) { return linkInPlace(target); }

// Without the drivers' numbers a device is asked once opened: without
// waiting, and without becoming the process's terminal.
bool isTerminalDevice(const std::string& path, const struct stat& info)
{
    if (!S_ISCHR(info.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

} // namespace dod2izu
