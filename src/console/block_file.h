// Block I/O on an open file descriptor. A read moves up to the bytes asked
// and comes up short only at the end of the file or on an error; a write
// that comes up short means the file could not take the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

struct BlockFile {
    int fd = -1;
    // Bytes that writes may still move. Tests lower it to stand in for a full disk.
    std::uint64_t writeLimit = std::numeric_limits<std::uint64_t>::max();
};

std::size_t blockRead(BlockFile& file, void* buffer, std::size_t count);
std::size_t blockWrite(BlockFile& file, const void* buffer, std::size_t count);
bool seekToStart(BlockFile& file);
std::uint64_t fileLength(const BlockFile& file);
// Returns false if the close reported an error (data may not have reached the disk).
bool closeBlockFile(BlockFile& file);
