/*
 * Gathers a target's bytes and passes them to a file, a vector or nowhere. Writers call writeSink,
 * or fill the span from sinkRoom and report it with commitRoom, which moves position, length and
 * write limit together. File and nowhere sinks collect bytes in one block that flushBlock empties;
 * a memory sink is filled directly in its vector. Once a sink has failed it gives out no more room
 * until it is reused.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/byte_io.h"
#include "io/system.h"

namespace dod2izu {

namespace {

void fail(ByteSink& sink, int errorNumber)
{
    sink.failed = true;
    sink.errorNumber = errorNumber;
}

// Hands the block on; a block that goes nowhere is simply emptied.
bool flushBlock(ByteSink& sink)
{
    if (sink.kind == SinkKind::file && sink.pending > 0 && !sink.failed && !writeAll(sink.fd, sink.block.get(), sink.pending))
        fail(sink, errno);
    sink.blockAt += sink.pending;
    sink.pending = 0;
    return !sink.failed;
}

void reuseBlock(ByteSink& sink, SinkKind kind, int fd)
{
    // The block is taken out first, since assigning a fresh ByteSink would free it along with the
    // last target's state.
    std::unique_ptr<std::uint8_t[]> block = std::move(sink.block);
    sink = ByteSink{};
    sink.kind = kind;
    sink.fd = fd;
    sink.block = block ? std::move(block) : std::make_unique<std::uint8_t[]>(kBlockSize);
}

} // namespace

bool writeAll(int fd, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // A write may take fewer bytes than asked, so the next one resumes after them. Zero counts
        // as an error, or the loop might never end.
        const std::int64_t put = writeSome(fd, from + done, count - done);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

ByteSink fileSink(int fd)
{
    ByteSink sink;
    reuseForFile(sink, fd);
    return sink;
}

ByteSink nowhereSink()
{
    ByteSink sink;
    reuseForNowhere(sink);
    return sink;
}

void reuseForFile(ByteSink& sink, int fd) { reuseBlock(sink, SinkKind::file, fd); }

void reuseForNowhere(ByteSink& sink) { reuseBlock(sink, SinkKind::nowhere, -1); }

ByteSink memorySink(std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    ByteSink sink;
    sink.kind = SinkKind::memory;
    sink.memory = &bytes;
    return sink;
}

std::span<std::uint8_t> sinkRoom(ByteSink& sink)
{
    if (sink.failed)
        return {};
    std::span<std::uint8_t> room;
    if (sink.kind == SinkKind::memory) {
        // Grown a block at a time; finishing cuts it to the bytes written.
        std::vector<std::uint8_t>& bytes = *sink.memory;
        // Growing may move the vector's storage, so a span from an earlier call is no longer
        // valid.
        if (bytes.size() < sink.position + kBlockSize)
            bytes.resize(sink.position + kBlockSize);
        room = {bytes.data() + sink.position, kBlockSize};
    } else {
        // The position is in the block: at its end, or before it once the
        // header is written again while the whole target is still there.
        auto at = static_cast<std::size_t>(sink.position - sink.blockAt);
        // A full block is handed on only when more room is asked for, so a target of exactly one
        // block can still be rewritten in place.
        if (at == kBlockSize) {
            if (!flushBlock(sink))
                return {};
            at = 0;
        }
        room = {sink.block.get() + at, kBlockSize - at};
    }
    if (sink.writeLimit < room.size())
        room = room.first(static_cast<std::size_t>(sink.writeLimit));
    // Only a spent write limit gets here with no room, so ask for room only when a byte is
    // waiting.
    if (room.empty())
        sink.failed = true;
    return room;
}

void commitRoom(ByteSink& sink, std::size_t used)
{
    sink.position += used;
    // Rewriting the start must not shrink what is pending: with 5000 bytes in the block and the
    // first 100 written again, pending stays 5000.
    if (sink.kind != SinkKind::memory)
        sink.pending = std::max(sink.pending, static_cast<std::size_t>(sink.position - sink.blockAt));
    sink.length = std::max(sink.length, sink.position);
    // `used` must not exceed the room handed out, which the limit has already capped; more could
    // wrap this.
    sink.writeLimit -= used;
}

bool writeSink(ByteSink& sink, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::span<std::uint8_t> room = sinkRoom(sink);
        if (room.empty())
            return false;
        const std::size_t part = std::min(count, room.size());
        std::memcpy(room.data(), from, part);
        commitRoom(sink, part);
        from += part;
        count -= part;
    }
    return !sink.failed;
}

void reserveSink(ByteSink& sink, std::uint64_t length)
{
    // The room handed out runs a block past the position.
    if (sink.kind == SinkKind::memory && length < sink.memory->max_size() - kBlockSize)
        sink.memory->reserve(static_cast<std::size_t>(length) + kBlockSize);
}

bool seekSinkToStart(ByteSink& sink)
{
    sink.position = 0;
    // A target that has not left the block yet is written again in it.
    if (sink.kind == SinkKind::memory || sink.blockAt == 0)
        return !sink.failed;
    // These bytes belong further on in the file, so they must go out before the file is rewound.
    if (!flushBlock(sink))
        return false;
    if (sink.kind == SinkKind::file && !rewindFile(sink.fd))
        fail(sink, errno);
    sink.blockAt = 0;
    return !sink.failed;
}

bool finishSink(ByteSink& sink)
{
    // The cut is to length, not position, which is back near the start after a header rewrite.
    if (sink.kind == SinkKind::memory)
        sink.memory->resize(static_cast<std::size_t>(sink.length));
    return flushBlock(sink);
}

bool closeSink(ByteSink& sink)
{
    const bool finished = finishSink(sink);
    if (sink.fd < 0)
        return finished;
    // The file is closed even when finishing failed, and an error number recorded earlier is kept
    // over the one from closing.
    const bool closed = closeFile(sink.fd);
    if (!closed && sink.errorNumber == 0)
        sink.errorNumber = errno;
    sink.fd = -1;
    return finished && closed;
}

void abandonSink(ByteSink& sink)
{
    sink.pending = 0;
    if (sink.fd >= 0)
        (void)closeFile(sink.fd);
    sink.fd = -1;
}

} // namespace dod2izu
