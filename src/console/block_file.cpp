/*
 * Moves bytes between callers and a file descriptor through the single block inside BlockFile.
 * Reads first drain what an earlier read left there and refill it only for small requests; writes
 * gather in it until it is full or a flush empties it. Both directions share the same bytes under
 * separate counters, and seekToStart flushes the pending ones and drops those read ahead.
 */
#include "console/block_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Reads until `count` bytes, the end of the file or an error; `error` tells the last two apart.
static std::size_t readAll(BlockFile& file, std::uint8_t* bytes, std::size_t count, bool& error)
{
    std::size_t done = 0;
    error = false;
    while (done < count) {
        const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, file.readLimit));
        // A spent limit counts as an error, while a read of 0 bytes below is the end of the file
        // and leaves `error` false.
        if (allowed == 0) {
            error = true;
            break;
        }
        const ssize_t got = ::read(file.fd, bytes + done, allowed);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = true;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
        file.readLimit -= static_cast<std::uint64_t>(got);
    }
    return done;
}

static std::size_t takeReadAhead(BlockFile& file, std::uint8_t* bytes, std::size_t count)
{
    const std::size_t taken = std::min(count, file.aheadEnd - file.aheadStart);
    std::memcpy(bytes, file.block + file.aheadStart, taken);
    file.aheadStart += taken;
    return taken;
}

std::size_t blockRead(BlockFile& file, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = takeReadAhead(file, bytes, count);
    if (done == count)
        return done;
    bool error = false;
    // Large reads go straight through; small ones are served from one large read.
    if (count - done >= kBlockSize / 4) {
        // The block is drained here, since takeReadAhead came up short, so reading past it keeps
        // the bytes in file order. With 64 KiB blocks this path starts at 16384 bytes still
        // missing.
        done += readAll(file, bytes + done, count - done, error);
    } else {
        file.aheadStart = 0;
        file.aheadEnd = readAll(file, file.block, kBlockSize, error);
        done += takeReadAhead(file, bytes + done, count - done);
    }
    // An error met only by reading ahead is not this read's: the next read
    // that needs those bytes tries them again.
    if (error && done < count)
        file.readFailed = true;
    return done;
}

static bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool flushBlockFile(BlockFile& file)
{
    // A failure sticks: part of the block may already be in the file, so writing it again could
    // repeat bytes.
    if (file.pendingCount > 0 && !file.failed && !writeAll(file.fd, file.block, file.pendingCount))
        file.failed = true;
    file.pendingCount = 0;
    return !file.failed;
}

std::size_t blockWrite(BlockFile& file, const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.writeLimit));
    std::size_t done = 0;
    while (done < allowed && !file.failed) {
        // A full block is handed over only when more bytes follow, so up to a whole block can stay
        // pending until a flush.
        if (file.pendingCount == kBlockSize && !flushBlockFile(file))
            break;
        const std::size_t part = std::min(allowed - done, kBlockSize - file.pendingCount);
        std::memcpy(file.block + file.pendingCount, bytes + done, part);
        file.pendingCount += part;
        done += part;
    }
    file.writeLimit -= done;
    return file.failed ? 0 : done;
}

bool seekToStart(BlockFile& file)
{
    file.aheadStart = file.aheadEnd = 0;
    return flushBlockFile(file) && ::lseek(file.fd, 0, SEEK_SET) == 0;
}

std::uint64_t fileLength(BlockFile& file)
{
    struct stat info {};
    // The size counts only bytes the system has, so pending ones go first; 0 also stands for a
    // failed flush or fstat.
    if (!flushBlockFile(file) || ::fstat(file.fd, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool closeBlockFile(BlockFile& file)
{
    if (file.fd < 0)
        return true;
    const bool flushed = flushBlockFile(file);
    const bool closed = ::close(file.fd) == 0;
    // Cleared even if close failed, so a second call cannot close a reused descriptor number.
    file.fd = -1;
    return flushed && closed;
}

void abandonBlockFile(BlockFile& file)
{
    // With nothing pending, the flush inside closeBlockFile writes nothing.
    file.pendingCount = 0;
    closeBlockFile(file);
}
