#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/byte_io.h"
#include "io/system.h"

namespace dod2izu {

namespace {

// Reads until `count` bytes, the end of the file or an error; `error` tells the last two apart, and
// `errorNumber` the system's reason for an error of the file's own.
std::size_t readAll(ByteSource& source, std::uint8_t* bytes, std::size_t count, bool& error, int& errorNumber)
{
    std::size_t done = 0;
    error = false;
    while (done < count) {
        const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, source.readLimit));
        if (allowed == 0) {
            // A spent limit fails only a read that would move a byte; at the end of the file none would.
            error = !endsHere(source.fd);
            break;
        }
        const std::int64_t got = readSome(source.fd, bytes + done, allowed);
        if (got < 0) {
            error = true;
            errorNumber = errno;
        }
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
        source.readLimit -= static_cast<std::uint64_t>(got);
    }
    return done;
}

// What is left in the block is moved to its front and the rest of it read
// after, so that a view of up to half a block is always whole.
std::span<const std::uint8_t> fileAhead(ByteSource& source, std::size_t count)
{
    std::uint8_t* block = source.block.get();
    if (source.aheadEnd - source.aheadStart < count) {
        const std::size_t left = source.aheadEnd - source.aheadStart;
        std::memmove(block, block + source.aheadStart, left);
        source.aheadStart = 0;
        bool error = false;
        int errorNumber = 0;
        source.aheadEnd = left + readAll(source, block + left, kBlockSize - left, error, errorNumber);
        if (error && source.aheadEnd < count) {
            source.failed = true;
            source.errorNumber = errorNumber;
        }
    }
    return {block + source.aheadStart, std::min(count, source.aheadEnd - source.aheadStart)};
}

std::span<const std::uint8_t> memoryAhead(ByteSource& source, std::size_t count)
{
    const std::size_t left = source.memory.size() - source.memoryAt;
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(std::min(count, left), source.readLimit));
    // A read limit that cuts what memory holds stands for an error.
    if (taken < count && taken < left)
        source.failed = true;
    return source.memory.subspan(source.memoryAt, taken);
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
    source.size = regularFileSize(fd);
}

ByteSource memorySource(std::span<const std::uint8_t> bytes)
{
    ByteSource source;
    source.memory = bytes;
    source.size = bytes.size();
    return source;
}

// A read is views of up to half a block, copied out.
std::size_t readSource(ByteSource& source, void* bytes, std::size_t count)
{
    auto* into = static_cast<std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const std::span<const std::uint8_t> view = viewSource(source, std::min(count - done, kBlockSize / 2));
        if (view.empty())
            break;
        std::memcpy(into + done, view.data(), view.size());
        done += view.size();
    }
    return done;
}

std::span<const std::uint8_t> peekSource(ByteSource& source, std::size_t count)
{
    if (source.failed)
        return {};
    return source.fd >= 0 ? fileAhead(source, count) : memoryAhead(source, count);
}

// A view is a peek, then taken.
std::span<const std::uint8_t> viewSource(ByteSource& source, std::size_t count)
{
    const std::span<const std::uint8_t> view = peekSource(source, count);
    if (source.fd >= 0) {
        source.aheadStart += view.size();
    } else {
        source.memoryAt += view.size();
        source.readLimit -= view.size();
    }
    return view;
}

std::size_t peekSourceAt(ByteSource& source, std::uint64_t offset, void* bytes, std::size_t count)
{
    auto* into = static_cast<std::uint8_t*>(bytes);
    if (source.fd < 0) {
        if (offset >= source.memory.size())
            return 0;
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, source.memory.size() - offset));
        std::memcpy(into, source.memory.data() + offset, taken);
        return taken;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t got = readSomeAt(source.fd, into + done, count - done, offset + done);
        if (got < 0) {
            source.failed = true;
            source.errorNumber = errno;
        }
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void closeSource(ByteSource& source)
{
    if (source.fd >= 0)
        (void)closeFile(source.fd);
    source.fd = -1;
}

} // namespace dod2izu
