// A target that is no regular file: a FIFO or a character device is written
// into as it stands, a terminal takes no module, and a socket, a block device
// or a directory is never replaced. The devices are nodes made here, in a
// temporary directory, with the numbers of harmless ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "driver/platform.h"
#include "driver_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const dev_t kNullDevice = makedev(1, 3);
const dev_t kFullDevice = makedev(1, 7);

// Why device nodes cannot be made, or used, in `dir`; empty if they can.
std::string whyNoDevices(const TempDir& dir)
{
    struct statvfs mounted {};
    if (::statvfs(dir.path().c_str(), &mounted) == 0 && (mounted.f_flag & ST_NODEV) != 0)
        return "the file system of " + dir.path().string() + " is mounted nodev";
    const std::string probe = dir.file("probe");
    if (::mknod(probe.c_str(), S_IFCHR | 0666, kNullDevice) != 0)
        return "mknod needs root (CAP_MKNOD)";
    ::unlink(probe.c_str());
    return {};
}

void makeNode(const TempDir& dir, const std::string& name, mode_t kind, dev_t device)
{
    ASSERT_EQ(::mknod(dir.file(name).c_str(), kind | 0666, device), 0) << name;
}

// The kind and device of what stands at the path itself.
std::pair<mode_t, dev_t> nodeAt(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {0, 0};
    return {info.st_mode & S_IFMT, info.st_rdev};
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, int user = -1)
{
    RunOptions options;
    options.directory = dir.path().string();
    options.timeLimit = 20;            // a FIFO opened that no one reads would hold the run
    options.user = user;
    return runProgram(args, options);
}

// A reader of the FIFO, open before the run: the run's open does not wait,
// and what it writes waits in the pipe, which holds more than a small target.
int openReader(const std::string& fifo) { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

Bytes readAvailable(int fd)
{
    Bytes bytes;
    std::uint8_t buffer[4096];
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

constexpr char kNotCreated[] = "\r\nVRN file could not be created.\r\n";

} // namespace

TEST(NodeTarget, AFifoIsWrittenIntoAndStays)
{
    const Bytes module = smallModule();
    const dod2izu::Result alone = dod2izu::convert(module);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string at;                // the name that leads to the FIFO
    };
    const Case cases[] = {
        {"-o", {"-o", "fifo", "song"}, ""},
        {"the target's own name", {"song"}, "song.VRN"},
        {"through a symlink", {"-o", "link", "song"}, "link"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), module);
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
        Entries expected{"fifo", "song.MOD"};
        if (c.at == "song.VRN") {
            fs::rename(dir.file("fifo"), dir.file("song.VRN"));
            expected = {"song.MOD", "song.VRN"};
        } else if (!c.at.empty()) {
            fs::create_symlink("fifo", dir.file(c.at));
            expected.push_back(c.at);
        }
        const std::string fifo = dir.file(c.at == "song.VRN" ? "song.VRN" : "fifo");
        const int reader = openReader(fifo);
        ASSERT_GE(reader, 0) << c.what;
        const RunResult run = runIn(dir, c.args);
        const Bytes written = readAvailable(reader);
        ::close(reader);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
        EXPECT_EQ(run.output, alone.console) << c.what;
        EXPECT_TRUE(sameConversion(written, alone.module)) << c.what << ": " << written.size() << " bytes";
        EXPECT_EQ(nodeAt(fifo).first, static_cast<mode_t>(S_IFIFO)) << c.what;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected) << c.what;
    }
}

TEST(NodeTarget, AFifoIsNotOpenedByADryRunOrUnderNoClobber)
{
    // No one reads the FIFO: an open would hold the run until its time limit.
    const Bytes module = smallModule();
    const std::string console = dod2izu::convert(module).console;
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"--dry-run", "song"}, console},
        {{"--dry-run", "-o", "fifo", "song"}, console},
        {{"-n", "song"}, "\r\nVRN file exists, not replaced.\r\n"},
        {{"-n", "-o", "fifo", "song"}, "\r\nVRN file exists, not replaced.\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), module);
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
        fs::create_symlink("fifo", dir.file("song.VRN"));
        const RunResult run = runIn(dir, c.args);
        EXPECT_EQ(run.signal, 0) << c.args[1];
        EXPECT_EQ(run.status, 0) << c.args[1];
        EXPECT_EQ(run.output, c.output) << c.args[1];
        EXPECT_EQ(nodeAt(dir.file("fifo")).first, static_cast<mode_t>(S_IFIFO));
        EXPECT_EQ(dir.entries(), (Entries{"fifo", "song.MOD", "song.VRN"}));
    }
}

TEST(NodeTarget, ACharacterDeviceIsWrittenIntoAndStays)
{
    TempDir probe;
    if (const std::string why = whyNoDevices(probe); !why.empty())
        GTEST_SKIP() << why;
    const Bytes module = smallModule();
    const std::string console = dod2izu::convert(module).console;
    const std::string progress = progressOf(module);
    // As root, the run is also made as a user who may not write the node.
    const int user = runAsUser();
    struct Case {
        const char* what;
        dev_t device;
        std::vector<std::string> args;
        int status;
        std::string output;
        bool asOtherUser = false;      // run as `user`, who may not write the node
    };
    const std::vector<Case> cases = {
        {"-o, discarded", kNullDevice, {"-o", "node", "song"}, 0, console},
        {"the target's own name", kNullDevice, {"song"}, 0, console},
        {"through a symlink", kNullDevice, {"-o", "link", "song"}, 0, console},
        {"a dry run", kNullDevice, {"--dry-run", "-o", "node", "song"}, 0, console},
        {"no clobber", kNullDevice, {"-n", "-o", "node", "song"}, 0, "\r\nVRN file exists, not replaced.\r\n"},
        {"a full device", kFullDevice, {"-o", "node", "song"}, 1, progress + "\nError writing VRN file.\r\n"},
        {"one that may not be written", kNullDevice, {"-o", "node", "song"}, 1, kNotCreated, true},
        {"one that may not be written, a dry run", kNullDevice, {"--dry-run", "-o", "node", "song"}, 1, kNotCreated,
         true},
    };
    for (const Case& c : cases) {
        if (c.asOtherUser && user < 0)
            continue;
        TempDir dir;
        writeFile(dir.file("song.MOD"), module);
        makeNode(dir, "node", S_IFCHR, c.device);
        fs::create_symlink("node", dir.file("link"));
        const bool ownName = c.args.size() == 1;
        if (ownName)
            fs::rename(dir.file("node"), dir.file("song.VRN"));
        const std::string node = dir.file(ownName ? "song.VRN" : "node");
        if (c.asOtherUser) {
            giveTo({dir.path().string(), dir.file("song.MOD")}, user);
            ::chmod(node.c_str(), 0644);
        }
        const RunResult run = runIn(dir, c.args, c.asOtherUser ? user : -1);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        EXPECT_EQ(run.output, c.output) << c.what;
        EXPECT_EQ(nodeAt(node), std::make_pair(static_cast<mode_t>(S_IFCHR), c.device)) << c.what;
        EXPECT_EQ(dir.entries(), ownName ? (Entries{"link", "song.MOD", "song.VRN"}) : (Entries{"link", "node", "song.MOD"}))
            << c.what;
    }
}

TEST(NodeTarget, ATerminalTakesNoModule)
{
    // A copy of a pseudo-terminal's node cannot be opened outside devpts: only Linux's
    // layer, which tells a terminal by its drivers' numbers, tells this one.
    if (std::string_view(platformLayer()) != "linux")
        GTEST_SKIP() << "the " << platformLayer() << " platform layer tells a terminal only once it is opened";
    TempDir probe;
    if (const std::string why = whyNoDevices(probe); !why.empty())
        GTEST_SKIP() << why;
    // A terminal of this test's own: a node with the numbers of its pseudo-terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    struct stat terminal {};
    ASSERT_EQ(::stat(::ptsname(master), &terminal), 0);
    const std::string usage =
        "DOD2IZU: VRN data not written to a terminal\nTry 'DOD2IZU --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        // As standard output would be: a usage error.
        {{"-o", "term", "song"}, 2, "", usage},
        {{"--dry-run", "-o", "link", "song"}, 2, "", usage},
        // A module's own target: that module fails.
        {{"song"}, 1, "\r\nVRN data not written to a terminal\r\n", ""},
        {{"--dry-run", "song"}, 1, "\r\nVRN data not written to a terminal\r\n", ""},
        {{"-q", "song"}, 1, "", "DOD2IZU: song: song.VRN: VRN data not written to a terminal\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), smallModule());
        makeNode(dir, "term", S_IFCHR, terminal.st_rdev);
        fs::create_symlink("term", dir.file("link"));
        fs::create_symlink("term", dir.file("song.VRN"));
        const RunResult run = runIn(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.output, c.output) << c.args.back();
        EXPECT_EQ(run.errors, c.errors) << c.args.back();
        EXPECT_EQ(nodeAt(dir.file("term")), std::make_pair(static_cast<mode_t>(S_IFCHR), terminal.st_rdev));
        EXPECT_EQ(dir.entries(), (Entries{"link", "song.MOD", "song.VRN", "term"}));
    }
    EXPECT_TRUE(readAvailable(master).empty());
    ::close(master);
}

TEST(NodeTarget, ASocketOrABlockDeviceIsNeverReplaced)
{
    TempDir probe;
    const bool devices = whyNoDevices(probe).empty();
    for (const bool dryRun : {false, true}) {
        for (const bool blockDevice : {false, true}) {
            if (blockDevice && !devices)
                continue;
            const std::string label = std::string(blockDevice ? "a block device" : "a socket") +
                                      (dryRun ? ", dry run" : "");
            TempDir dir;
            writeFile(dir.file("song.MOD"), smallModule());
            mode_t kind = S_IFSOCK;
            if (blockDevice) {
                kind = S_IFBLK;
                makeNode(dir, "song.VRN", S_IFBLK, makedev(7, 255));
            } else {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                const std::string path = dir.file("song.VRN");
                ASSERT_LT(path.size(), sizeof address.sun_path);
                std::copy(path.begin(), path.end(), address.sun_path);
                ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
            }
            fs::create_symlink("song.VRN", dir.file("link"));
            for (const char* target : {"song.VRN", "link"}) {
                std::vector<std::string> args{"-o", target, "song"};
                if (dryRun)
                    args.insert(args.begin(), "--dry-run");
                const RunResult run = runIn(dir, args);
                EXPECT_EQ(run.status, 1) << label << ", " << target;
                EXPECT_EQ(run.output, kNotCreated) << label << ", " << target;
                EXPECT_EQ(nodeAt(dir.file("song.VRN")).first, kind) << label << ", " << target;
            }
            EXPECT_EQ(dir.entries(), (Entries{"link", "song.MOD", "song.VRN"})) << label;
        }
    }
}
