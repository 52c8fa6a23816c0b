#include "io/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace dod2izu {

#ifdef _WIN32

namespace {

// _read and _write count in an int.
unsigned int callSize(std::size_t count) { return static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX)); }

} // namespace

std::int64_t readSome(int fd, void* into, std::size_t count) { return ::_read(fd, into, callSize(count)); }

std::int64_t writeSome(int fd, const void* from, std::size_t count) { return ::_write(fd, from, callSize(count)); }

// Windows has no positioned read: a byte read is given back by seeking.
bool endsHere(int fd)
{
    const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    if (at < 0)
        return false;
    char next = 0;
    const int got = ::_read(fd, &next, 1);
    if (got > 0)
        (void)::_lseeki64(fd, at, SEEK_SET);
    return got == 0;
}

bool rewindFile(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }

bool closeFile(int fd) { return ::_close(fd) == 0; }

int openToRead(const std::filesystem::path& path)
{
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
    return at >= 0 && ::pread(fd, &next, 1, at) == 0;
}

bool rewindFile(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

bool closeFile(int fd) { return ::close(fd) == 0; }

int openToRead(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int openToWrite(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::optional<std::tm> localTime(std::time_t when)
{
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr)
        return std::nullopt;
    return local;
}

#endif

} // namespace dod2izu
