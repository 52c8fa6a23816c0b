#include "console/block_file.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::size_t blockRead(BlockFile& file, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file.fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t blockWrite(BlockFile& file, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.writeLimit));
    std::size_t done = 0;
    while (done < allowed) {
        const ssize_t put = ::write(file.fd, bytes + done, allowed - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    file.writeLimit -= done;
    return done;
}

bool seekToStart(BlockFile& file) { return ::lseek(file.fd, 0, SEEK_SET) == 0; }

std::uint64_t fileLength(const BlockFile& file)
{
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool closeBlockFile(BlockFile& file)
{
    if (file.fd < 0)
        return true;
    const bool closed = ::close(file.fd) == 0;
    file.fd = -1;
    return closed;
}
