// Where the stages read the source from and write the target to: a file, read
// and written in blocks, or bytes in memory; the target may also go nowhere,
// for a run that only checks. The stages see nothing else of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dod2izu {

// Small reads and all file writes go through one block of this size: every
// system call costs far more than the bytes it moves.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

struct ByteSource {
    int fd = -1;                                 // a file, when not -1
    std::span<const std::uint8_t> memory{};      // otherwise these bytes
    std::size_t memoryAt = 0;
    std::unique_ptr<std::uint8_t[]> block;       // a file's read-ahead
    std::size_t aheadStart = 0;                  // block[aheadStart, aheadEnd) is read but not yet taken
    std::size_t aheadEnd = 0;
    // Bytes that reads may still move; reads beyond fail as a bad disk's would. Tests lower it.
    std::uint64_t readLimit = std::numeric_limits<std::uint64_t>::max();
    bool failed = false;                         // a read came up short on an error, not at the end
    int errorNumber = 0;                         // the system's errno for it; 0 for a limit, which has none
    // The bytes the source holds, from its start: known for memory and a
    // regular file, whose layout the size may then settle.
    std::optional<std::uint64_t> size;
};

enum class SinkKind : std::uint8_t { file, memory, nowhere };

struct ByteSink {
    SinkKind kind = SinkKind::nowhere;
    int fd = -1;                                 // a file
    std::vector<std::uint8_t>* memory = nullptr; // memory: the bytes, grown as they come
    std::unique_ptr<std::uint8_t[]> block;       // a file's (or nowhere's) block being filled
    std::uint64_t blockAt = 0;                   // where block[0] goes in the file
    std::size_t pending = 0;                     // block[0, pending) is not yet handed over
    std::uint64_t position = 0;                  // where the next byte goes
    std::uint64_t length = 0;                    // the bytes written, wherever they went
    // Bytes that writes may still move. Tests lower it to stand in for a full disk.
    std::uint64_t writeLimit = std::numeric_limits<std::uint64_t>::max();
    bool failed = false;                         // the sink could not take every byte
    int errorNumber = 0;                         // the system's errno for it; 0 for a limit, which has none
};

// A file source knows its size when the file is a regular one.
ByteSource fileSource(int fd);
ByteSource memorySource(std::span<const std::uint8_t> bytes);
// Points a source at another file, keeping its block: a run of many modules
// allocates and clears it once.
void reuseForFile(ByteSource& source, int fd);
// Moves up to `count` bytes; fewer at the end of the data, or on an error,
// which `failed` then tells.
std::size_t readSource(ByteSource& source, void* bytes, std::size_t count);
// Up to `count` bytes (at most half a block) at the source's position, taken
// without a copy where the source allows: they stay valid until the next read.
// Fewer at the end of the data, or on an error, which `failed` then tells.
std::span<const std::uint8_t> viewSource(ByteSource& source, std::size_t count);
// The same bytes as viewSource, left where they are for the next read to
// take: a look at what comes, which fails where taking them would.
std::span<const std::uint8_t> peekSource(ByteSource& source, std::size_t count);
// Up to `count` bytes at `offset` from the source's start, for a source of
// known size, without moving its position or spending its read limit: a look
// ahead, not a read. Fewer past the end, or on an error, which `failed` then tells.
std::size_t peekSourceAt(ByteSource& source, std::uint64_t offset, void* bytes, std::size_t count);
// Closes a file source; memory has nothing to close.
void closeSource(ByteSource& source);

// Writes every byte to the file, over as many writes as it takes; false on an error.
bool writeAll(int fd, const void* bytes, std::size_t count);

ByteSink fileSink(int fd);
// `bytes` ends up holding the target, and nothing else, once the sink is finished.
ByteSink memorySink(std::vector<std::uint8_t>& bytes);
ByteSink nowhereSink();
// Points a sink at another file (or nowhere, with -1), keeping its block.
void reuseForFile(ByteSink& sink, int fd);
void reuseForNowhere(ByteSink& sink);
// False, and nothing more is taken, once the sink could not take every byte.
bool writeSink(ByteSink& sink, const void* bytes, std::size_t count);
// Room to fill in place at the sink's position: never empty while the sink
// has not failed. What is filled is handed over by commitRoom.
std::span<std::uint8_t> sinkRoom(ByteSink& sink);
void commitRoom(ByteSink& sink, std::size_t used);
// Makes room for a target of `length` bytes where the sink holds it in
// memory, so that it is not copied as it grows; nothing for other sinks.
void reserveSink(ByteSink& sink, std::uint64_t length);
inline bool holdsInMemory(const ByteSink& sink) { return sink.kind == SinkKind::memory; }
bool seekSinkToStart(ByteSink& sink);
// Hands every byte on: to the file, or into the memory's final size.
bool finishSink(ByteSink& sink);
// Finishes and closes a file sink; false if any byte may not have reached it,
// with the system's reason in errorNumber.
bool closeSink(ByteSink& sink);
// Closes a file sink without handing anything on, for a target being thrown away.
void abandonSink(ByteSink& sink);

} // namespace dod2izu
