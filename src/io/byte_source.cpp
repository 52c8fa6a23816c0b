#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "io/byte_io.h"

namespace dod2izu {

namespace {

// Reads until `count` bytes, the end of the file or an error; `error` tells the last two apart.
std::size_t readAll(ByteSource& source, std::uint8_t* bytes, std::size_t count, bool& error)
{
    std::size_t done = 0;
    error = false;
    while (done < count) {
        const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, source.readLimit));
        if (allowed == 0) {
            error = true;
            break;
        }
        const ssize_t got = ::read(source.fd, bytes + done, allowed);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = true;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
        source.readLimit -= static_cast<std::uint64_t>(got);
    }
    return done;
}

std::size_t takeReadAhead(ByteSource& source, std::uint8_t* bytes, std::size_t count)
{
    const std::size_t taken = std::min(count, source.aheadEnd - source.aheadStart);
    std::memcpy(bytes, source.block.get() + source.aheadStart, taken);
    source.aheadStart += taken;
    return taken;
}

std::size_t readFile(ByteSource& source, std::uint8_t* bytes, std::size_t count)
{
    std::size_t done = takeReadAhead(source, bytes, count);
    if (done == count)
        return done;
    bool error = false;
    // Large reads go straight through; small ones are served from one large read.
    if (count - done >= kBlockSize / 4) {
        done += readAll(source, bytes + done, count - done, error);
    } else {
        source.aheadStart = 0;
        source.aheadEnd = readAll(source, source.block.get(), kBlockSize, error);
        done += takeReadAhead(source, bytes + done, count - done);
    }
    // An error met only by reading ahead is not this read's: the next read
    // that needs those bytes tries them again.
    if (error && done < count)
        source.failed = true;
    return done;
}

// What is left in the block is moved to its front and the rest of it read
// after, so that a view of up to half a block is always whole.
std::span<const std::uint8_t> viewFile(ByteSource& source, std::size_t count)
{
    std::uint8_t* block = source.block.get();
    if (source.aheadEnd - source.aheadStart < count) {
        const std::size_t left = source.aheadEnd - source.aheadStart;
        std::memmove(block, block + source.aheadStart, left);
        source.aheadStart = 0;
        bool error = false;
        source.aheadEnd = left + readAll(source, block + left, kBlockSize - left, error);
        if (error && source.aheadEnd < count)
            source.failed = true;
    }
    const std::size_t taken = std::min(count, source.aheadEnd - source.aheadStart);
    const std::span<const std::uint8_t> view{block + source.aheadStart, taken};
    source.aheadStart += taken;
    return view;
}

std::size_t memoryAllowed(const ByteSource& source, std::size_t count)
{
    const std::size_t left = source.memory.size() - source.memoryAt;
    return static_cast<std::size_t>(std::min<std::uint64_t>(std::min(count, left), source.readLimit));
}

// A read limit that cuts what memory holds stands for an error.
void takeMemory(ByteSource& source, std::size_t count, std::size_t taken)
{
    if (taken < count && taken < source.memory.size() - source.memoryAt)
        source.failed = true;
    source.memoryAt += taken;
    source.readLimit -= taken;
}

std::size_t readMemory(ByteSource& source, std::uint8_t* bytes, std::size_t count)
{
    const std::size_t allowed = memoryAllowed(source, count);
    // Empty memory may have no address at all.
    if (allowed > 0)
        std::memcpy(bytes, source.memory.data() + source.memoryAt, allowed);
    takeMemory(source, count, allowed);
    return allowed;
}

} // namespace

ByteSource fileSource(int fd)
{
    ByteSource source;
    reuseForFile(source, fd);
    return source;
}

void reuseForFile(ByteSource& source, int fd)
{
    std::unique_ptr<std::uint8_t[]> block = std::move(source.block);
    source = ByteSource{};
    source.fd = fd;
    source.block = block ? std::move(block) : std::make_unique<std::uint8_t[]>(kBlockSize);
}

ByteSource memorySource(std::span<const std::uint8_t> bytes)
{
    ByteSource source;
    source.memory = bytes;
    return source;
}

std::size_t readSource(ByteSource& source, void* bytes, std::size_t count)
{
    if (source.failed)
        return 0;
    auto* into = static_cast<std::uint8_t*>(bytes);
    return source.fd >= 0 ? readFile(source, into, count) : readMemory(source, into, count);
}

std::span<const std::uint8_t> viewSource(ByteSource& source, std::size_t count)
{
    if (source.failed)
        return {};
    if (source.fd >= 0)
        return viewFile(source, count);
    const std::size_t allowed = memoryAllowed(source, count);
    const std::span<const std::uint8_t> view = source.memory.subspan(source.memoryAt, allowed);
    takeMemory(source, count, allowed);
    return view;
}

void closeSource(ByteSource& source)
{
    if (source.fd >= 0)
        ::close(source.fd);
    source.fd = -1;
}

} // namespace dod2izu
