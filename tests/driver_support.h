// What the tests of the built program share: small modules, the banner, old targets.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/vorn_layout.h"
#include "module_builder.h"
#include "test_support.h"

using Entries = std::vector<std::string>;

inline std::string expectedBanner(bool utf8)
{
    std::string rule;
    for (int i = 0; i < 79; ++i)
        rule += utf8 ? "\xE2\x94\x80" : "\xC4";
    return "DOD2IZU V1.3-                 Converts ProTracker modules to VornTracker format\r\n" + rule +
           "\r\nCommand: DOD2IZU <modfile>\r\n";
}

// A small module that converts: one pattern, one sample.
inline std::vector<std::uint8_t> smallModule(const std::string& tag = "M.K.", int channels = 4)
{
    ModuleBuilder module(tag, channels);
    module.cell(0, 0, 0, 428, 1);
    module.sample(1).data = rampData(100);
    return module.bytes();
}

// The recognition line a module of smallModule(tag, channels) gives.
inline std::string recognitionLine(const std::string& tag, int channels)
{
    const std::string shown = tag.back() == '.' ? tag.substr(0, 3) : tag;
    return "converting " + std::to_string(channels) + " channel " + shown + "...\r\n";
}

inline constexpr std::size_t kSmallTargetSize = 2449 + 1536 + 100;

// A module whose console has far more to print than a small output pipe holds
// (RunOptions::smallOutputPipe): a progress line for each of its patterns.
inline constexpr int kLongModulePatterns = 200;
inline constexpr std::size_t kLongTargetSize = 2449 + kLongModulePatterns * 1536 + 100;

inline std::vector<std::uint8_t> longModule(const std::string& tag = "M.K.", int channels = 4)
{
    ModuleBuilder module(tag, channels);
    module.order(0, kLongModulePatterns - 1);
    module.cell(0, 0, 0, 428, 1);
    module.sample(1).data = rampData(100);
    return module.bytes();
}

struct FileStamp {
    std::vector<std::uint8_t> bytes;
    mode_t mode = 0;
    timespec mtime{};
};

// An old target: its bytes, mode and time must survive a failed run.
inline FileStamp placeOldTarget(const std::string& path)
{
    writeFile(path, {'o', 'l', 'd', ' ', 'V', 'R', 'N', 0, 0xFF});
    ::chmod(path.c_str(), 0640);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    FileStamp stamp;
    stamp.bytes = readFile(path);
    struct stat info {};
    ::stat(path.c_str(), &info);
    stamp.mode = info.st_mode & 07777;
    stamp.mtime = info.st_mtim;
    return stamp;
}

inline void expectUnchanged(const std::string& path, const FileStamp& stamp)
{
    EXPECT_EQ(readFile(path), stamp.bytes) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, stamp.mode) << path;
    EXPECT_EQ(info.st_mtim.tv_sec, stamp.mtime.tv_sec) << path;
    EXPECT_EQ(info.st_mtim.tv_nsec, stamp.mtime.tv_nsec) << path;
}

// Hands files to a user and the group of the same number.
inline void giveTo(const std::vector<std::string>& paths, int user)
{
    for (const std::string& path : paths)
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << path;
}

// Every path below `root`, relative to it, sorted.
inline Entries treeEntries(const fs::path& root)
{
    Entries names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two targets of the same module, converted on any two days.
inline bool sameConversion(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    constexpr std::size_t kDateEnd = offsetof(VornHeader, date) + sizeof(VornHeader::date);
    return a.size() == b.size() && a.size() >= kDateEnd &&
           std::equal(a.begin(), a.begin() + offsetof(VornHeader, date), b.begin()) &&
           std::equal(a.begin() + kDateEnd, a.end(), b.begin() + kDateEnd);
}

// The tool run in `directory`, as `user` where one is given (runAsUser) and
// with a file size limit where one is given; a run that hangs fails.
inline RunResult runToolIn(const std::string& directory, const std::vector<std::string>& args, int user = -1,
                           long fileSizeLimit = -1)
{
    RunOptions options;
    options.directory = directory;
    options.user = user;
    options.fileSizeLimit = fileSizeLimit;
    options.timeLimit = 60;
    return runProgram(args, options);
}

// A run held among the progress lines of its first module by an output pipe
// that is not read: past the checks on that module's target, before its commit.
inline StartedProgram startHeld(const TempDir& dir, const std::vector<std::string>& args)
{
    RunOptions options;
    options.directory = dir.path().string();
    options.smallOutputPipe = true;
    options.timeLimit = 60;
    return startProgram(args, options);
}

// The console text of a module alone, up to the line that closes it.
inline std::string progressOf(const std::vector<std::uint8_t>& module)
{
    const std::string closing = "\nSuccessfully converted.\r\n";
    const std::string console = dod2izu::convert(module).console;
    EXPECT_TRUE(console.ends_with(closing)) << console;
    return console.substr(0, console.size() - closing.size());
}

// The child's standard input: the file at `path`.
inline std::function<void()> inputFrom(const std::string& path)
{
    return [path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    };
}

inline constexpr char kSkippedAtTheEnd[] = "\nVRN file exists, not replaced.\r\n";

// The program runs as an unprivileged user when the tests run as root, so
// that permissions apply; handOver then gives that user the directory and
// everything below it.
inline int runAsUser() { return ::geteuid() == 0 ? kUnprivilegedUser : -1; }

// The user to run the program as (runAsUser), when it cannot read the
// directory at `path`, of mode 0; none where no such user can be had.
inline std::optional<int> userLockedOut(const std::string& path)
{
    RunOptions options;
    options.user = runAsUser();
    StartedProgram probe = startChild(options, [&path] { return ::access(path.c_str(), R_OK) == 0 ? 1 : 0; });
    if (finishProgram(probe).status != 0)
        return std::nullopt;
    return options.user;
}

inline void handOver(const TempDir& dir, int user)
{
    if (user < 0)
        return;
    std::vector<std::string> paths{dir.path().string()};
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        paths.push_back(entry.path().string());
    for (const std::string& path : paths)
        ::lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user));
}

// Every entry below the directory, and the directory itself, with its kind,
// mode, times and contents.
inline std::vector<std::string> snapshot(const TempDir& dir)
{
    std::vector<fs::path> paths{dir.path()};
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        paths.push_back(entry.path());
    std::vector<std::string> lines;
    for (const fs::path& path : paths) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        std::ostringstream line;
        line << path.lexically_relative(dir.path()).string() << " mode " << std::oct << info.st_mode << std::dec
             << " mtime " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec << " ctime " << info.st_ctim.tv_sec
             << "." << info.st_ctim.tv_nsec << " size " << info.st_size;
        if (S_ISLNK(info.st_mode)) {
            line << " -> " << fs::read_symlink(path).string();
        } else if (S_ISREG(info.st_mode)) {
            const std::vector<std::uint8_t> bytes = readFile(path.string());
            line << " bytes " << std::string(bytes.begin(), bytes.end());
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}
