// The few calls on the operating system the engine makes: reading and writing
// file descriptors, opening a file, and the local date. The one place that
// knows which system it is built for; the rest of the engine is plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace dod2izu {

// Up to `count` bytes at the file's position: how many moved, 0 at the end
// of the file, -1 on an error. A call that a signal cuts short is made again.
std::int64_t readSome(int fd, void* into, std::size_t count);
// Up to `count` bytes at the file's position: how many moved, or -1 on an
// error. A call that a signal cuts short is made again.
std::int64_t writeSome(int fd, const void* from, std::size_t count);
// Up to `count` bytes at `offset` from the file's start, its position left
// where it is: how many moved, 0 past the end of the file, -1 on an error.
std::int64_t readSomeAt(int fd, void* into, std::size_t count, std::uint64_t offset);
// True only when no byte follows the file's position, which stays where it is.
bool endsHere(int fd);
// The size of a regular file; nullopt for a pipe, a device or anything else.
std::optional<std::uint64_t> regularFileSize(int fd);
bool rewindFile(int fd);
bool closeFile(int fd);

// A descriptor for a file source, or for a file sink on a new or emptied
// file: -1 if the file cannot be opened. Not inherited by child processes,
// and on Windows in binary mode, as every descriptor a source or sink is
// given must be, or line ends would be changed in passing.
int openToRead(const std::filesystem::path& path);
int openToWrite(const std::filesystem::path& path);

// The local calendar time at `when`; safe while other threads ask it too.
std::optional<std::tm> localTime(std::time_t when);

} // namespace dod2izu
