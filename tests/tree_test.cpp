// The built program on whole trees (-r): the walk, its order and names, the
// targets beside the sources or mirrored into a target directory, and the
// options as they work on named files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A module of the tree: its path below songs, its tag, and its target below songs.
struct TreeModule {
    std::string path;
    std::string tag;
    int channels;
    std::string target;
};

// The modules of the tree below, in the order of the walk: byte order of the
// names in each directory, a subdirectory where its name falls.
const std::vector<TreeModule>& treeModules()
{
    static const std::vector<TreeModule> modules = {
        {"B.MOD", "M.K.", 4, "B.VRN"},
        {"MOD.y", "6CHN", 6, "y.VRN"},
        {"a/x.Mod", "2CHN", 2, "a/x.VRN"},
        {"a.mod", "8CHN", 8, "a.VRN"},
        {"d.mod/e.MOD", "CD81", 8, "d.mod/e.VRN"},
        {"link.mod", "8CHN", 8, "link.VRN"},  // a symlink to a.mod
        {"mod.Zed", "FLT4", 4, "Zed.VRN"},
    };
    return modules;
}
constexpr std::size_t kLockedAt = 6;            // songs/locked falls before mod.Zed

// songs/ with the modules above, each of its own tag, and beside them what the walk passes over:
// a file of another name, a module in a directory that cannot be read, a symlink that loops to
// itself, a symlink to the directory above (a loop of the tree, if it were followed) and a
// symlink to a directory named as a module is.
void buildTree(const TempDir& dir)
{
    for (const char* sub : {"songs", "songs/a", "songs/d.mod", "songs/locked"})
        fs::create_directory(dir.file(sub));
    for (const TreeModule& module : treeModules()) {
        if (module.path != "link.mod")
            writeFile(dir.file("songs/" + module.path), smallModule(module.tag, module.channels));
    }
    fs::create_symlink("a.mod", dir.file("songs/link.mod"));
    writeFile(dir.file("songs/c.txt"), smallModule());
    writeFile(dir.file("songs/locked/in.mod"), smallModule());
    fs::create_symlink("self.mod", dir.file("songs/self.mod"));
    fs::create_symlink("..", dir.file("songs/a/loop"));
    fs::create_directory_symlink("a", dir.file("songs/dir.mod"));
}

// Entries of the tree as built, relative to the run's directory.
Entries treeAsBuilt()
{
    Entries entries = {"songs",        "songs/a",         "songs/a/loop", "songs/c.txt",   "songs/d.mod",
                       "songs/dir.mod", "songs/locked",   "songs/locked/in.mod", "songs/self.mod"};
    for (const TreeModule& module : treeModules())
        entries.push_back("songs/" + module.path);
    return entries;
}

// What the directory that cannot be read prints under its header, and what -q prints of it.
constexpr char kUnreadable[] = "\r\nDirectory could not be read.\r\n";

// The run's user, for whom songs/locked cannot be read; none when no such user can be had.
std::optional<int> lockTheTree(const TempDir& dir)
{
    handOver(dir, runAsUser());
    ::chmod(dir.file("songs/locked").c_str(), 0);
    return userLockedOut(dir.file("songs/locked"));
}

// The tree's entries once the run's directory may be listed again.
Entries entriesAfter(const TempDir& dir)
{
    ::chmod(dir.file("songs/locked").c_str(), 0755);
    return treeEntries(dir.path());
}

Entries sorted(Entries entries)
{
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

TEST(Tree, EachModuleBelowADirectoryInTheOrderOfItsNames)
{
    TempDir dir;
    buildTree(dir);
    const std::optional<int> user = lockTheTree(dir);
    if (!user)
        GTEST_SKIP() << "no user here for whom a directory of mode 0 cannot be read";
    const RunResult run = runToolIn(dir.path().string(), {"-r", "songs"}, *user);

    std::string expected;
    Entries entries = treeAsBuilt();
    for (std::size_t i = 0; i < treeModules().size(); ++i) {
        if (i == kLockedAt)
            expected += "\r\n==> songs/locked <==\r\n" + std::string(kUnreadable);
        const TreeModule& module = treeModules()[i];
        expected += (i == 0 ? "" : "\r\n") + std::string("==> songs/") + module.path + " <==\r\n" +
                    dod2izu::convert(smallModule(module.tag, module.channels)).console;
        entries.push_back("songs/" + module.target);
    }
    expected += "7 converted, 0 skipped, 1 failed.\r\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(entriesAfter(dir), sorted(entries));
}

TEST(Tree, AQuietRunNamesTheDirectoryThatCannotBeReadAndGoesOn)
{
    // The directory given may be spelt with a slash at its end, or through a symlink.
    for (const std::string root : {"songs", "songs/", "./songs", "walked"}) {
        TempDir dir;
        buildTree(dir);
        fs::create_directory_symlink("songs", dir.file("walked"));
        const std::optional<int> user = lockTheTree(dir);
        if (!user)
            GTEST_SKIP() << "no user here for whom a directory of mode 0 cannot be read";
        const std::string shown = root.ends_with('/') ? root : root + "/";
        const RunResult run = runToolIn(dir.path().string(), {"-q", "--recursive", root}, *user);
        EXPECT_EQ(run.output, "") << root;
        EXPECT_EQ(run.errors, "DOD2IZU: " + shown + "locked: Directory could not be read. (Permission denied)\n")
            << root;
        EXPECT_EQ(run.status, 1) << root;
        for (const TreeModule& module : treeModules())
            EXPECT_EQ(readFile(dir.file("songs/" + module.target)).size(), kSmallTargetSize) << root << module.target;
        ::chmod(dir.file("songs/locked").c_str(), 0755);
    }
}

TEST(Tree, TheTargetDirectoryMirrorsTheTree)
{
    // Missing, or there already; nested in a directory that is missing too.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const std::string out : {"out", "out/", "made/out"}) {
        TempDir dir;
        buildTree(dir);
        ::chmod(dir.file("songs/locked").c_str(), 0755);
        if (out == "made/out")
            fs::create_directory(dir.file("made"));
        const RunResult run = runToolIn(dir.path().string(), {"-r", "-q", "-t", out, "songs"});
        EXPECT_EQ(run.status, 0) << out << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << out;
        const std::string root = out.ends_with('/') ? out : out + "/";
        Entries entries = treeAsBuilt();
        if (out == "made/out")
            entries.push_back("made");
        entries.push_back(root.substr(0, root.size() - 1));
        // locked/ can be read now: its module is converted too.
        for (const std::string sub : {"a", "d.mod", "locked"}) {
            entries.push_back(root + sub);
            struct stat info {};
            ASSERT_EQ(::stat(dir.file(root + sub).c_str(), &info), 0) << out << sub;
            EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask) << out << sub;
        }
        entries.push_back(root + "locked/in.VRN");
        for (const TreeModule& module : treeModules()) {
            entries.push_back(root + module.target);
            EXPECT_TRUE(sameConversion(readFile(dir.file(root + module.target)),
                                       dod2izu::convert(smallModule(module.tag, module.channels)).module))
                << out << module.target;
        }
        EXPECT_EQ(treeEntries(dir.path()), sorted(entries)) << out;
    }
}

TEST(Tree, OptionsWorkAsOnNamedFiles)
{
    // Twin trees: a real run and the same run dry must print the same, and the dry one change nothing.
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"beside the sources", {"-r", "songs"}},
        {"into a target directory to be made", {"-r", "-t", "out", "songs"}},
        {"reporting what is lost, unrolled", {"-r", "-v", "-u", "songs/a", "songs/B.MOD"}},
        {"quiet, no clobber", {"-r", "-q", "-n", "songs"}},
        // twice/sub/mod.x and twice/sub/x.mod both give out/sub/x.VRN, in a directory to be made.
        {"one target twice", {"-r", "-t", "out", "twice"}},
        {"one target twice, no clobber", {"-r", "-n", "-t", "out", "twice"}},
    };
    for (const Case& c : cases) {
        TempDir real;
        TempDir dry;
        for (const TempDir* dir : {&real, &dry}) {
            buildTree(*dir);
            ::chmod(dir->file("songs/locked").c_str(), 0755);
            placeOldTarget(dir->file("songs/a.VRN"));
            fs::create_directories(dir->file("twice/sub"));
            writeFile(dir->file("twice/sub/mod.x"), smallModule());
            writeFile(dir->file("twice/sub/x.mod"), smallModule("6CHN", 6));
        }
        const std::vector<std::string> before = snapshot(dry);
        const RunResult ran = runToolIn(real.path().string(), c.args);
        std::vector<std::string> dryArgs = c.args;
        dryArgs.insert(dryArgs.begin(), "--dry-run");
        const RunResult dryRun = runToolIn(dry.path().string(), dryArgs);
        EXPECT_EQ(dryRun.status, ran.status) << c.what;
        EXPECT_EQ(dryRun.output, ran.output) << c.what;
        EXPECT_EQ(dryRun.errors, ran.errors) << c.what;
        EXPECT_EQ(snapshot(dry), before) << c.what;
    }

    TempDir dir;
    buildTree(dir);
    ::chmod(dir.file("songs/locked").c_str(), 0755);
    placeOldTarget(dir.file("songs/a.VRN"));
    // -n skips the target that is there, and the tally counts every module.
    const RunResult kept = runToolIn(dir.path().string(), {"-r", "-n", "songs"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(kept.output.find("==> songs/a.mod <==\r\n\r\nVRN file exists, not replaced.\r\n"), std::string::npos)
        << kept.output;
    EXPECT_TRUE(kept.output.ends_with("\r\n7 converted, 1 skipped, 0 failed.\r\n")) << kept.output;
    // -v names each source by its path in the tree.
    const RunResult verbose = runToolIn(dir.path().string(), {"-r", "-q", "-v", "songs/d.mod"});
    EXPECT_EQ(verbose.errors, "DOD2IZU: songs/d.mod/e.MOD: everything carried over\n");
}

TEST(Tree, ANamedFileIsConvertedAsWithoutR)
{
    // A file among the names is no tree: a run on it alone has neither header nor tally.
    TempDir dir;
    buildTree(dir);
    ::chmod(dir.file("songs/locked").c_str(), 0755);
    const RunResult run = runToolIn(dir.path().string(), {"-r", "songs/B"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, dod2izu::convert(smallModule()).console);
}

TEST(Tree, ATargetThatIsAFifoIsWrittenInto)
{
    TempDir dir;
    buildTree(dir);
    ::chmod(dir.file("songs/locked").c_str(), 0755);
    fs::create_directories(dir.file("out/a"));
    const std::string fifo = dir.file("out/a/x.VRN");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const RunResult run = runToolIn(dir.path().string(), {"-r", "-q", "-t", "out", "songs"});
    Bytes written(2 * kSmallTargetSize);
    const ssize_t got = ::read(reader, written.data(), written.size());
    ::close(reader);
    EXPECT_EQ(run.status, 0) << run.errors;
    written.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(sameConversion(written, dod2izu::convert(smallModule("2CHN", 2)).module)) << got << " bytes";
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(Tree, UsageErrors)
{
    const std::string tryHelp = "Try 'DOD2IZU --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string errors;
    };
    const Case cases[] = {
        {{"-r", "-o", "x.vrn", "songs"}, "DOD2IZU: cannot combine --output (-o) and --recursive (-r)\n" + tryHelp},
        // -r makes the target directory, but not the directory it is in.
        {{"-r", "-t", "none/out", "songs"}, "DOD2IZU: target directory 'none/out': No such file or directory\n"},
        {{"-r", "-t", "songs/c.txt/out", "songs"}, "DOD2IZU: target directory 'songs/c.txt/out': Not a directory\n"},
        {{"-r", "-t", "songs/c.txt", "songs"}, "DOD2IZU: target directory 'songs/c.txt': Not a directory\n"},
        // Without -r a target directory must be there.
        {{"-t", "out", "songs/B"}, "DOD2IZU: target directory 'out': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        buildTree(dir);
        ::chmod(dir.file("songs/locked").c_str(), 0755);
        const RunResult run = runToolIn(dir.path().string(), c.args);
        EXPECT_EQ(run.status, 2) << c.errors;
        EXPECT_EQ(run.output, "") << c.errors;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(treeEntries(dir.path()), sorted(treeAsBuilt())) << c.errors;
    }
}
