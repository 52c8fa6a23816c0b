// Block I/O on an open file descriptor. A read moves up to the bytes asked
// and comes up short only at the end of the file or on an error, which the
// file keeps; a write that comes up short means the file could not take the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// Small reads and all writes go through one block of this size: every system
// call costs far more than the bytes it moves.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// A file is either read or written, so one block serves either way.
struct BlockFile {
    int fd = -1;
    // Bytes that writes may still move. Tests lower it to stand in for a full disk.
    std::uint64_t writeLimit = std::numeric_limits<std::uint64_t>::max();
    // Bytes that reads may still move; reads beyond fail as a bad disk's would. Tests lower it.
    std::uint64_t readLimit = std::numeric_limits<std::uint64_t>::max();
    std::uint8_t block[kBlockSize]{};
    std::size_t aheadStart = 0;        // reading: block[aheadStart, aheadEnd) is read but not yet taken
    std::size_t aheadEnd = 0;
    std::size_t pendingCount = 0;      // writing: block[0, pendingCount) is not yet handed over
    bool failed = false;               // a write reached the system short
    bool readFailed = false;           // a read came up short on an error, not at the end of the file
};

// Returns the bytes moved; fewer than `count` at the end of the file or when
// `readFailed` has been set.
std::size_t blockRead(BlockFile& file, void* buffer, std::size_t count);
// Returns the bytes taken; fewer than `count` once the file has failed to take any.
std::size_t blockWrite(BlockFile& file, const void* buffer, std::size_t count);
// Hands every written byte to the system; false if the file could not take them all.
bool flushBlockFile(BlockFile& file);
bool seekToStart(BlockFile& file);
// The file's length, written bytes included.
std::uint64_t fileLength(BlockFile& file);
// Flushes and closes. False if any written byte may not have reached the file.
bool closeBlockFile(BlockFile& file);
// Closes without flushing, for a file that is being thrown away.
void abandonBlockFile(BlockFile& file);
