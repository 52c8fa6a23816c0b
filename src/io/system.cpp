/*
 * Puts file descriptor calls and local time behind one set of functions, with a Windows or a POSIX
 * body chosen at compile time. Reads and writes may move fewer bytes than asked, so callers loop;
 * a negative result leaves the reason in errno. endsHere and readSomeAt look at the file without
 * using up the position that sequential reads depend on.
 */
#include "io/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dod2izu {

#ifdef _WIN32

namespace {

// _read and _write count in an int.
unsigned int callSize(std::size_t count) { return static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX)); }

} // namespace

// A count above INT_MAX is cut to it, and the caller's loop asks for the rest.
std::int64_t readSome(int fd, void* into, std::size_t count) { return ::_read(fd, into, callSize(count)); }

std::int64_t writeSome(int fd, const void* from, std::size_t count) { return ::_write(fd, from, callSize(count)); }

// Windows has no positioned read: a byte read is given back by seeking.
bool endsHere(int fd)
{
    // Where the position can't be told, the byte read below could not be given back, so the answer
    // is false before any read.
    const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    if (at < 0)
        return false;
    char next = 0;
    const int got = ::_read(fd, &next, 1);
    if (got > 0)
        (void)::_lseeki64(fd, at, SEEK_SET);
    return got == 0;
}

// Nor here: the position is put back after the read.
std::int64_t readSomeAt(int fd, void* into, std::size_t count, std::uint64_t offset)
{
    const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    if (at < 0 || ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return -1;
    const int got = ::_read(fd, into, callSize(count));
    // Bytes count only if the position is back in place; otherwise the next sequential read would
    // start at the wrong offset.
    return ::_lseeki64(fd, at, SEEK_SET) == at ? got : -1;
}

std::optional<std::uint64_t> regularFileSize(int fd)
{
    struct _stat64 info {};
    // Pipes and devices have no settled size, so they give none.
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool rewindFile(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

bool closeFile(int fd) { return ::_close(fd) == 0; }

int openToRead(const std::filesystem::path& path)
{
    // Binary mode keeps the runtime from translating line ends and from taking Ctrl-Z as the end
    // of the file.
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int openToWrite(const std::filesystem::path& path)
{
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

std::optional<std::tm> localTime(std::time_t when)
{
    std::tm local{};
    if (::localtime_s(&local, &when) != 0)
        return std::nullopt;
    return local;
}

#else

std::int64_t readSome(int fd, void* into, std::size_t count)
{
    ssize_t got = 0;
    // EINTR means a signal came before any byte moved, so the call is simply repeated.
    do
        got = ::read(fd, into, count);
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t writeSome(int fd, const void* from, std::size_t count)
{
    ssize_t put = 0;
    do
        put = ::write(fd, from, count);
    while (put < 0 && errno == EINTR);
    return put;
}

bool endsHere(int fd)
{
    std::uint8_t next = 0;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // pread leaves the file position alone, so nothing needs restoring. A descriptor that cannot
    // seek gives false.
    return at >= 0 && ::pread(fd, &next, 1, at) == 0;
}

std::int64_t readSomeAt(int fd, void* into, std::size_t count, std::uint64_t offset)
{
    ssize_t got = 0;
    do
        got = ::pread(fd, into, count, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

std::optional<std::uint64_t> regularFileSize(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool rewindFile(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

bool closeFile(int fd) { return ::close(fd) == 0; }

int openToRead(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int openToWrite(const std::filesystem::path& path)
{
    // An existing file is emptied as it is opened, and the process's umask narrows the 0666 of a
    // new one.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::optional<std::tm> localTime(std::time_t when)
{
    std::tm local{};
    // The result goes into the caller's own struct, not the static buffer that plain localtime
    // shares between calls.
    if (::localtime_r(&when, &local) == nullptr)
        return std::nullopt;
    return local;
}

#endif

} // namespace dod2izu
