// The built program end to end: command line, file names, failures and the run's console output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>

#include "driver_support.h"

namespace {

// A run of song that failed with `output`, leaving no target, or the old one
// (when `old` has bytes) as it was.
void expectFailedRun(const TempDir& dir, const RunResult& run, const std::string& output, const FileStamp& old,
                     const std::string& label)
{
    // Status 1 is a run that failed on its files; a default FileStamp, with no bytes, tells this
    // helper that no old target was placed.
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(run.output, output) << label;
    const bool oldTarget = !old.bytes.empty();
    // The whole directory listing is compared, so a temporary file left behind fails the test just
    // as a partial target would.
    EXPECT_EQ(dir.entries(), oldTarget ? (Entries{"song.MOD", "song.VRN"}) : (Entries{"song.MOD"})) << label;
    if (oldTarget)
        expectUnchanged(dir.file("song.VRN"), old);
}

// The permission bits with setuid, setgid and sticky, following symbolic links. A file that cannot
// be examined gives 0, which differs from the modes the tests expect.
mode_t fileMode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A module file of a tag of its own, which its recognition line tells.
struct Source {
    // In TheFileNamedIsTheFileRead a trailing '/' asks for a directory of that name instead of a
    // module file; tag and channels are then unused.
    std::string name;
    std::string tag;
    int channels;
};

// umask can be read only by setting it, so the mask is 0 for a moment and then put back. A file
// created by another thread in between would get wider permissions than usual.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

TEST(CommandLine, BannerInBothEncodingsWithoutAModuleName)
{
    // Different ways to give no module name: no arguments, an empty name, options alone, and "--"
    // with nothing or an empty name after it. Each must print the banner, succeed and create
    // nothing.
    const std::vector<std::vector<std::string>> commands = {{}, {""}, {"--"}, {"-q"}, {"-v", "-u", "--", ""}};
    for (const bool utf8 : {false, true}) {
        for (const auto& args : commands) {
            TempDir dir;
            RunOptions options;
            options.directory = dir.path().string();
            // The locale decides how the banner's rule is drawn: the three bytes E2 94 80 per
            // character under C.UTF-8, the single byte C4 under C.
            options.locale = utf8 ? "C.UTF-8" : "C";
            const RunResult run = runProgram(args, options);
            const std::string label = (args.empty() ? std::string("(none)") : "'" + args[0] + "'") + " " + options.locale;
            EXPECT_EQ(run.status, 0) << label;
            EXPECT_EQ(run.output, expectedBanner(utf8)) << label;
            EXPECT_TRUE(dir.entries().empty()) << label;
        }
    }
}

// No song module exists in the directory, so status 0 and the bare version line show that
// --version ends the run before the name is looked up.
TEST(CommandLine, VersionLine)
{
    TempDir dir;
    RunOptions options;
    options.directory = dir.path().string();
    const RunResult run = runProgram({"--version", "song"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "DOD2IZU V1.3\r\n");
    EXPECT_TRUE(dir.entries().empty());
}

// The same argument is tried twice in one directory: first as the help option, which must leave
// the directory alone although "-h.MOD" is there, then after "--" as the name of that module.
TEST(CommandLine, DoubleDashMakesAnOptionAModuleName)
{
    TempDir dir;
    writeFile(dir.file("-h.MOD"), smallModule());
    RunOptions options;
    options.directory = dir.path().string();

    EXPECT_EQ(runProgram({"-h"}, options).output.rfind(expectedBanner(false), 0), 0u);
    EXPECT_EQ(dir.entries(), (Entries{"-h.MOD"}));

    const RunResult run = runProgram({"--", "-h"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(recognitionLine("M.K.", 4), 0), 0u) << run.output;
    EXPECT_EQ(readFile(dir.file("-h.VRN")).size(), kSmallTargetSize);
    EXPECT_EQ(dir.entries(), (Entries{"-h.MOD", "-h.VRN"}));
}

// Covers names that are not themselves files. The last path component is cut at its first dot, so
// "my.song.mod" becomes "my", while dots in "../v1.2/" are left alone. A name that starts with its
// dot has an empty base, giving ".MOD" and ".VRN".
TEST(CommandLine, NameDerivation)
{
    // Run from <tmp>/work beside <tmp>/v1.2; paths are relative to <tmp>.
    const std::string longName(90, 'n');
    struct Case {
        std::string argument;
        std::string source;
        std::string target;
    };
    const Case cases[] = {
        {"song", "work/song.MOD", "work/song.VRN"},
        {"song.mod", "work/song.MOD", "work/song.VRN"},
        {"song.xyz", "work/song.MOD", "work/song.VRN"},
        {"my.song.mod", "work/my.MOD", "work/my.VRN"},
        {"./song.mod", "work/song.MOD", "work/song.VRN"},
        {"../v1.2/song.mod", "v1.2/song.MOD", "v1.2/song.VRN"},
        {"../v1.2/my.song", "v1.2/my.MOD", "v1.2/my.VRN"},
        {".mod", "work/.MOD", "work/.VRN"},
        {longName, "work/" + longName + ".MOD", "work/" + longName + ".VRN"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Both directories exist in every case, so the listing checked at the end has the same two
        // extra entries whichever of them the module is in.
        fs::create_directory(dir.path() / "work");
        fs::create_directory(dir.path() / "v1.2");
        writeFile(dir.file(c.source), smallModule());
        RunOptions options;
        options.directory = dir.file("work");
        const RunResult run = runProgram({c.argument}, options);
        EXPECT_EQ(run.status, 0) << c.argument << ": " << run.output;
        EXPECT_EQ(readFile(dir.file(c.target)).size(), kSmallTargetSize) << c.argument;

        // Only the target is new, and nothing is written anywhere else.
        Entries expected = {"v1.2", "work", c.source, c.target};
        // treeEntries returns sorted paths, so the expected ones are put in the same order before
        // the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(treeEntries(dir.path()), expected) << c.argument;
    }
}

// Covers arguments that may name an existing file exactly. Most cases also place a module under
// the name the older rule would choose, so that reading the wrong one shows up as a different tag.
TEST(CommandLine, TheFileNamedIsTheFileRead)
{
    // Each file gets its own tag, so the recognition lines tell which ones were read.
    struct Case {
        std::vector<Source> files;
        std::vector<std::string> args;
        std::vector<std::string> readTags;  // in the order of the modules
        Entries targets;
    };
    const Source song{"song.MOD", "M.K.", 4};
    const Case cases[] = {
        // A name with a dot that is a file is that file, with its name less its last extension.
        {{{"song.v1.mod", "6CHN", 6}, song}, {"song.v1.mod"}, {"6CHN"}, {"song.v1.VRN"}},
        {{{"v1.2 final.mod", "2CHN", 2}, {"v1.MOD", "M.K.", 4}}, {"v1.2 final.mod"}, {"2CHN"}, {"v1.2 final.VRN"}},
        {{{"song.mod", "6CHN", 6}, song}, {"song.mod"}, {"6CHN"}, {"song.VRN"}},
        {{{".hidden.mod", "6CHN", 6}}, {".hidden.mod"}, {"6CHN"}, {".hidden.VRN"}},
        {{{"song.v1.mod", "6CHN", 6}, song}, {"song.v1.mod", "song.mod"}, {"6CHN", "M.K."}, {"song.VRN", "song.v1.VRN"}},
        {{{"song.v1.mod", "6CHN", 6}, song}, {"-t", "out", "song.v1.mod"}, {"6CHN"}, {"out/song.v1.VRN"}},
        // Amiga names keep their rule.
        {{{"mod.ants.v2", "6CHN", 6}, {"mod.MOD", "M.K.", 4}}, {"mod.ants.v2"}, {"6CHN"}, {"ants.VRN"}},
        // Every other name is a base name as it always was.
        {{{"DEMO", "6CHN", 6}, {"DEMO.MOD", "M.K.", 4}}, {"DEMO"}, {"M.K."}, {"DEMO.VRN"}},
        {{{"my.MOD", "6CHN", 6}}, {"my.song"}, {"6CHN"}, {"my.VRN"}},
        {{{"song.v1.mod/", "", 0}, song}, {"song.v1.mod"}, {"M.K."}, {"song.VRN"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.args.back();
        TempDir dir;
        fs::create_directory(dir.file("out"));
        Entries expected{"out"};
        // Maps each tag to its channel count, which the recognition line also prints. The tags
        // within a case must differ, or one file's count would replace another's and the lines
        // could not tell the files apart.
        std::map<std::string, int> channels;
        for (const Source& file : c.files) {
            if (file.name.back() == '/') {
                fs::create_directory(dir.file(file.name));
                // The slash is only this table's mark for a directory; the listing shows the name
                // without it.
                expected.push_back(file.name.substr(0, file.name.size() - 1));
                continue;
            }
            writeFile(dir.file(file.name), smallModule(file.tag, file.channels));
            expected.push_back(file.name);
            channels[file.tag] = file.channels;
        }
        // Sources and the "out" directory must still be there beside the new targets, and nothing
        // else may be.
        expected.insert(expected.end(), c.targets.begin(), c.targets.end());
        std::sort(expected.begin(), expected.end());
        const RunResult run = runToolIn(dir.path().string(), c.args);
        EXPECT_EQ(run.status, 0) << label << ": " << run.output;
        // The search for each tag starts where the previous one was found, so the lines must
        // appear in the order of readTags, not merely somewhere in the output. Once a search
        // fails, at is npos and the later ones fail too.
        std::size_t at = 0;
        for (const std::string& tag : c.readTags) {
            at = run.output.find(recognitionLine(tag, channels[tag]), at);
            EXPECT_NE(at, std::string::npos) << label << " reads " << tag << ": " << run.output;
        }
        EXPECT_EQ(treeEntries(dir.path()), expected) << label;
    }
}

TEST(CommandLine, SourceLetterCase)
{
    // Each file gets its own tag, so the recognition line tells which one was read.
    struct Case {
        std::vector<Source> files;
        std::string readTag;
    };
    // The order under test is ".MOD", then ".mod", then the other spellings by byte value.
    // Capitals sort before small letters, so "song.Mod" beats "song.mOD", and "song.MoD" beats
    // both "song.mOd" and "song.moD". The files of a case differ only in letter case, which takes
    // a file system that keeps such names apart.
    const Case cases[] = {
        {{{"song.mod", "M.K.", 4}}, "M.K."},
        {{{"song.mod", "6CHN", 6}, {"song.MOD", "M!K!", 4}}, "M!K!"},
        // ".mod" comes before the other cases even though "song.Mod" sorts lower.
        {{{"song.Mod", "6CHN", 6}, {"song.mod", "FLT4", 4}}, "FLT4"},
        {{{"song.mOD", "6CHN", 6}, {"song.Mod", "2CHN", 2}}, "2CHN"},
        {{{"song.mOd", "6CHN", 6}, {"song.moD", "2CHN", 2}, {"song.MoD", "CD81", 8}}, "CD81"},
        // Not a module file: other names that merely start alike.
        {{{"song.mods", "6CHN", 6}, {"song.MOD.bak", "2CHN", 2}, {"song.mOd", "8CHN", 8}}, "8CHN"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Entries expected = {"song.VRN"};
        int channels = 0;
        for (const Source& file : c.files) {
            writeFile(dir.file(file.name), smallModule(file.tag, file.channels));
            expected.push_back(file.name);
            // The recognition line needs the channel count of the file that should win, so it is
            // picked up while the files are written.
            if (file.tag == c.readTag)
                channels = file.channels;
        }
        std::sort(expected.begin(), expected.end());
        RunOptions options;
        options.directory = dir.path().string();
        const RunResult run = runProgram({"song"}, options);
        EXPECT_EQ(run.status, 0) << c.readTag;
        // The line has to open the output; a match further on would not show which file was read
        // first.
        EXPECT_EQ(run.output.rfind(recognitionLine(c.readTag, channels), 0), 0u) << c.readTag << ": " << run.output;
        EXPECT_EQ(dir.entries(), expected) << c.readTag;
    }
}

// Directories called like a module must not count as one, nor may an old target or a name with a
// shorter extension. The argument is "song.mod", so the setup with a directory of exactly that
// name also covers an argument that exists but is no file.
TEST(CommandLine, MissingSource)
{
    // What stands in the directory beforehand; none of it is a readable module.
    const std::vector<Entries> setups = {{}, {"song.MOD/"}, {"song.mod/", "song.Mod/"}, {"song.VRN"}, {"song.MO"}};
    for (const Entries& setup : setups) {
        TempDir dir;
        Entries expected;
        for (const std::string& name : setup) {
            if (name.back() == '/')
                fs::create_directory(dir.file(name));
            else
                writeFile(dir.file(name), smallModule());
            expected.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        }
        std::sort(expected.begin(), expected.end());
        // The loop above has already written song.VRN with module bytes; placeOldTarget overwrites
        // it with known contents, mode and time, which the failed run must then preserve.
        const FileStamp old = setup == Entries{"song.VRN"} ? placeOldTarget(dir.file("song.VRN")) : FileStamp{};
        RunOptions options;
        options.directory = dir.path().string();
        const RunResult run = runProgram({"song.mod"}, options);
        const std::string label = setup.empty() ? "(empty)" : setup[0];
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.output, "\r\nMOD file not found.\r\n") << label;
        EXPECT_EQ(dir.entries(), expected) << label;
        if (!old.bytes.empty())
            expectUnchanged(dir.file("song.VRN"), old);
    }
}

TEST(CommandLine, UnrecognisedSourceLeavesNoTargetAndKeepsAnOldOne)
{
    // The sources are an empty file, a short one of filler bytes, a module cut inside its tag, and
    // one whose tag is in the wrong letter case. The tag takes the four bytes at offset 1080, so
    // 1083 bytes hold just three of them.
    std::vector<std::vector<std::uint8_t>> sources = {{}, std::vector<std::uint8_t>(100, 0x55), smallModule()};
    sources.back().resize(1083);       // "M.K" without its last dot
    sources.push_back(smallModule("m.k.", 4));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Every source is tried without and with an old target, since a failed run must neither
        // create a target nor touch one that exists.
        for (const bool oldTarget : {false, true}) {
            TempDir dir;
            writeFile(dir.file("song.MOD"), sources[i]);
            const FileStamp old = oldTarget ? placeOldTarget(dir.file("song.VRN")) : FileStamp{};
            RunOptions options;
            options.directory = dir.path().string();
            const RunResult run = runProgram({"song"}, options);
            const std::string label = "source " + std::to_string(i) + (oldTarget ? " with old target" : "");
            expectFailedRun(dir, run, "Not an regonised MOD module.\r\n", old, label);
        }
    }
}

TEST(CommandLine, TargetThatIsADirectory)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), smallModule());
    fs::create_directory(dir.file("song.VRN"));
    RunOptions options;
    options.directory = dir.path().string();
    const RunResult run = runProgram({"song"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n");
    // The directory must still be there and still be empty: the program may neither replace it nor
    // put its output inside it.
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"}));
    EXPECT_TRUE(fs::is_directory(dir.file("song.VRN")));
    EXPECT_TRUE(fs::is_empty(dir.file("song.VRN")));
}

// Two ways a target can be barred: the directory takes no new entries, or the old file itself is
// read-only. In the second the directory is writable, so renaming a new file over the old one
// would be allowed; the refusal shows that the target's own mode counts.
TEST(CommandLine, TargetInAReadOnlyPlace)
{
    // Root may write anywhere: as root, the program runs as an unprivileged user who owns the files.
    const int user = runAsUser();
    for (const bool readOnlyDirectory : {false, true}) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), smallModule());
        FileStamp old = placeOldTarget(dir.file("song.VRN"));
        // When the tests run as root, the child's user must own the files, so that the modes set
        // below are what stops it rather than missing ownership.
        if (user >= 0)
            giveTo({dir.path().string(), dir.file("song.MOD"), dir.file("song.VRN")}, user);
        if (readOnlyDirectory) {
            ::chmod(dir.path().c_str(), 0555);
        } else {
            ::chmod(dir.file("song.VRN").c_str(), 0444);
            // The stamp was taken while the mode was 0640. It has to follow the chmod, or
            // expectUnchanged would blame the program for the test's own change.
            old.mode = 0444;
        }
        RunOptions options;
        options.directory = dir.path().string();
        options.user = user;
        const RunResult run = runProgram({"song"}, options);
        EXPECT_EQ(run.status, 1) << readOnlyDirectory;
        EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << readOnlyDirectory;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << readOnlyDirectory;
        expectUnchanged(dir.file("song.VRN"), old);
        ::chmod(dir.path().c_str(), 0755);
    }
}

// In a sticky directory a file can be renamed over or removed only by its owner, the directory's
// owner or a privileged process. Mode 0666 on the target lets anyone write into it, so a check of
// write permission alone would wrongly let the first case through.
TEST(CommandLine, StickyDirectoryKeepsOthersFilesFromBeingReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the directory and the target to other users needs root";
    // A shared directory of mode 1777 and a target that anyone may write.
    struct Case {
        const char* what;
        int runAs;                     // -1: root
        int directoryOwner;
        int fileOwner;
        bool replaced;
    };
    const int nobody = kUnprivilegedUser;
    const Case cases[] = {
        {"owner of neither", nobody, 0, 0, false},
        {"owner of the file", nobody, 0, nobody, true},
        {"owner of the directory", nobody, nobody, 0, true},
        {"root, owner of neither", -1, nobody, nobody, true},
    };
    for (const Case& c : cases) {
        // The outer directory is opened to mode 0755 so that the unprivileged user can reach the
        // shared one inside it.
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string shared = dir.file("shared");
        fs::create_directory(shared);
        giveTo({shared}, c.directoryOwner);
        ::chmod(shared.c_str(), 01777);
        writeFile(shared + "/song.MOD", smallModule());
        FileStamp old = placeOldTarget(shared + "/song.VRN");
        ::chmod((shared + "/song.VRN").c_str(), 0666);
        // The mode recorded by placeOldTarget was 0640 and is brought in line with the chmod.
        // Giving the file away afterwards does not disturb the stamp, which holds no owner.
        old.mode = 0666;
        giveTo({shared + "/song.VRN"}, c.fileOwner);
        RunOptions options;
        options.directory = shared;
        options.user = c.runAs;
        const RunResult run = runProgram({"song"}, options);
        // The outer directory may hold nothing but "shared"; the names inside are gathered
        // separately, so a leftover in either place is noticed.
        EXPECT_EQ(dir.entries(), (Entries{"shared"})) << c.what;
        Entries names;
        for (const auto& entry : fs::directory_iterator(shared))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Entries{"song.MOD", "song.VRN"})) << c.what;
        if (c.replaced) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
            EXPECT_EQ(readFile(shared + "/song.VRN").size(), kSmallTargetSize) << c.what;
        } else {
            // Refused before anything is converted, not when the finished file cannot be put in place.
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << c.what;
            expectUnchanged(shared + "/song.VRN", old);
        }
    }
}

TEST(CommandLine, SymlinkedTarget)
{
    // Run in <tmp>/work; work/song.VRN is a link. Paths are relative to <tmp>.
    struct Link {
        std::string path;
        // Stored in the link as written, so it is resolved from the directory the link stands in,
        // not from the one the program runs in: "../real/song.VRN" in hops/next leads to
        // real/song.VRN.
        std::string leadsTo;
    };
    struct Case {
        const char* what;
        std::vector<Link> links;
        bool replaced;                 // real/song.VRN gets the new contents
    };
    const Case cases[] = {
        {"one link", {{"work/song.VRN", "../real/song.VRN"}}, true},
        {"two links", {{"work/song.VRN", "../hops/next"}, {"hops/next", "../real/song.VRN"}}, true},
        {"dangling", {{"work/song.VRN", "../real/missing.VRN"}}, false},
        {"to a directory", {{"work/song.VRN", "../real"}}, false},
        {"to itself", {{"work/song.VRN", "song.VRN"}}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* sub : {"work", "real", "hops"})
            fs::create_directory(dir.file(sub));
        writeFile(dir.file("work/song.MOD"), smallModule());
        // The old target is placed in every case, even where no link leads to it, so that a
        // refused run can be shown to have left it alone.
        const FileStamp old = placeOldTarget(dir.file("real/song.VRN"));
        for (const Link& link : c.links)
            fs::create_symlink(link.leadsTo, dir.file(link.path));
        RunOptions options;
        options.directory = dir.file("work");
        const RunResult run = runProgram({"song"}, options);
        if (c.replaced) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
            EXPECT_EQ(readFile(dir.file("real/song.VRN")).size(), kSmallTargetSize) << c.what;
            // Replacing through a link must carry over the mode of the file at the end of the
            // chain, 0640 here.
            EXPECT_EQ(fileMode(dir.file("real/song.VRN")), old.mode) << c.what;
        } else {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << c.what;
            expectUnchanged(dir.file("real/song.VRN"), old);
        }
        // The links stay as they were, and no file is new anywhere.
        for (const Link& link : c.links)
            EXPECT_EQ(fs::read_symlink(dir.file(link.path)).string(), link.leadsTo) << c.what;
        // The dangling link's real/missing.VRN is not in the list, so a run that created the
        // missing file would fail here.
        Entries expected = {"hops", "real", "real/song.VRN", "work", "work/song.MOD"};
        for (const Link& link : c.links)
            expected.push_back(link.path);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(treeEntries(dir.path()), expected) << c.what;
    }
}

// With the symbolic link the two paths resolve to one file. With the hard link they remain two
// distinct paths, so only the identity of the file itself reveals that writing the target would
// destroy the source.
TEST(CommandLine, ATargetThatIsTheSourceIsRefused)
{
    for (const bool symlinked : {true, false}) {
        TempDir dir;
        const std::vector<std::uint8_t> source = smallModule();
        writeFile(dir.file("song.MOD"), source);
        if (symlinked)
            fs::create_symlink("song.MOD", dir.file("song.VRN"));
        else
            fs::create_hard_link(dir.file("song.MOD"), dir.file("song.VRN"));
        RunOptions options;
        options.directory = dir.path().string();
        const RunResult run = runProgram({"song"}, options);
        EXPECT_EQ(run.status, 1) << symlinked;
        EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << symlinked;
        // The source must keep its bytes; the refusal has to come before anything is written.
        EXPECT_EQ(readFile(dir.file("song.MOD")), source) << symlinked;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << symlinked;
    }
}

TEST(CommandLine, TargetPathNearTheLongestAllowed)
{
    // A target path of 4090 bytes, the longest allowed being 4095: a temporary
    // file's path beside it would be longer than the target's own.
    TempDir dir;
    // "/song.VRN" takes 9 bytes, which leaves 4081 for the directory.
    const std::size_t directoryLength = 4090 - std::string("/song.VRN").size();
    std::string directory = dir.path().string();
    // Components of 200 characters are added while more than 250 bytes remain, so the last one
    // gets 49 to 249 characters, within the usual limit of 255 for a name. Starting from 20 bytes,
    // 19 rounds add 19 * 201 = 3819 to reach 3839, and the last name has 4081 - 3839 - 1 = 241
    // characters.
    while (directory.size() + 250 < directoryLength)
        directory += "/" + std::string(200, 'd');
    directory += "/" + std::string(directoryLength - directory.size() - 1, 'e');
    fs::create_directories(directory);
    const std::string base = directory + "/song";
    ASSERT_EQ(base.size() + 4, 4090u);
    // Both rounds share the directory, so the one without an old target must come first: it leaves
    // a song.VRN behind.
    for (const bool oldTarget : {false, true}) {
        writeFile(base + ".MOD", smallModule());
        if (oldTarget)
            placeOldTarget(base + ".VRN");
        // The whole path is given as the argument, so that the program handles the full length
        // rather than a short name relative to its working directory.
        const RunResult run = runProgram({base});
        EXPECT_EQ(run.status, 0) << oldTarget << ": " << run.output;
        EXPECT_EQ(readFile(base + ".VRN").size(), kSmallTargetSize) << oldTarget;
        Entries names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Entries{"song.MOD", "song.VRN"})) << oldTarget;
    }
}

TEST(CommandLine, TargetNameLongerThanTheFileSystemHolds)
{
    TempDir probe;
    // O_PATH yields a descriptor for asking about the directory without opening it for reading.
    const int directory = ::open(probe.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const long longest = ::fpathconf(directory, _PC_NAME_MAX);
    ::close(directory);
    // The lengths below are chosen around a limit of 255, so any other answer, including -1 for
    // none known, skips the test.
    if (longest != 255)
        GTEST_SKIP() << "names on the file system of " << probe.path() << " are not 255 bytes at most";
    // The source is the argument itself, whose ".x" fits where the target's ".VRN" may not.
    for (const std::size_t length : {251U, 252U, 253U}) {
        // A dry run must reach the same verdict as a real one, though it writes no target even
        // when the name fits.
        for (const bool dryRun : {false, true}) {
            TempDir dir;
            const std::string argument = std::string(length, 'n') + ".x";
            writeFile(dir.file(argument), smallModule());
            RunOptions options;
            options.directory = dir.path().string();
            const RunResult run = runProgram(dryRun ? std::vector<std::string>{"--dry-run", argument}
                                                    : std::vector<std::string>{argument},
                                             options);
            const std::string label = std::to_string(length) + (dryRun ? ", dry run" : "");
            // 251 + 4 = 255 just fits, while 252 + 4 = 256 does not. The argument itself, at most
            // 253 + 2 = 255, can be created in all cases.
            const bool fits = length + 4 <= 255;
            Entries expected{argument};
            if (fits && !dryRun)
                expected.push_back(std::string(length, 'n') + ".VRN");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(dir.entries(), expected) << label;
            if (fits) {
                EXPECT_EQ(run.status, 0) << label << ": " << run.output;
            } else {
                // Refused by the checks, before anything is converted.
                EXPECT_EQ(run.status, 1) << label;
                EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << label;
            }
        }
    }
}

// Pins the console text byte for byte, including the spelling of the messages and the mix of "\r",
// "\n" and "\r\n". Progress lines end in a lone "\r", so on a terminal each one overwrites the one
// before.
TEST(Run, ConsoleOutputOfAWholeConversion)
{
    ModuleBuilder module;
    module.order(0, 0).order(1, 1);
    module.cell(0, 0, 0, 428, 1).cell(1, 0, 1, 428, 2);
    module.sample(1).data = rampData(100);
    module.sample(2).data = rampData(64);
    module.sample(2).loopStartWords = 4;       // loop 8 .. 24, 40 bytes after it dropped
    module.sample(2).loopLengthWords = 8;
    TempDir dir;
    writeFile(dir.file("song.MOD"), module.bytes());
    RunOptions options;
    options.directory = dir.path().string();
    const RunResult run = runProgram({"song"}, options);

    std::string expected = "converting 4 channel M.K...\r\n\n";
    expected += "patterns :        1,     1536 bytes\r";
    expected += "patterns :        2,     3072 bytes\r";
    expected += "\n";
    // The columns are the bytes kept, the loop start or -1 for no loop, and the running total.
    // Sample 2 keeps 24 of its 64 bytes, so the total goes from 100 to 124.
    expected += "sample  1:      100,      -1,     100 bytes          \r";
    expected += "sample  2:       24,       8,     124 bytes          \r";
    expected += "\n    WARNING: UNUSED SAMPLE LOOP TRUCATED BY 40 bytes.\r\n";
    // Empty samples get a line too; they add nothing, so the total stays at 124 up to sample 31.
    for (int s = 3; s <= 31; ++s) {
        char line[64];
        std::snprintf(line, sizeof line, "sample %2d:        0,      -1,     124 bytes          \r", s);
        expected += line;
    }
    expected += "\nSuccessfully converted.\r\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 0);
    // 2449 bytes come before the patterns, then 1536 for each of the two and 124 of sample data:
    // 5645 in all.
    EXPECT_EQ(readFile(dir.file("song.VRN")).size(), 2449u + 2 * 1536u + 124u);
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"}));
}

// With a umask of 022 a new target should get 0644, like any file a program creates plainly. The
// old target's 0640 must survive even though its contents are replaced.
TEST(Run, NewTargetGetsANormalModeAndAnOldOneKeepsItsOwn)
{
    // The child inherits this process's umask.
    const mode_t normal = 0666 & ~currentUmask();
    for (const bool oldTarget : {false, true}) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), smallModule());
        if (oldTarget)
            placeOldTarget(dir.file("song.VRN"));
        RunOptions options;
        options.directory = dir.path().string();
        const RunResult run = runProgram({"song"}, options);
        EXPECT_EQ(run.status, 0) << oldTarget;
        EXPECT_EQ(readFile(dir.file("song.VRN")).size(), kSmallTargetSize) << oldTarget;
        EXPECT_EQ(fileMode(dir.file("song.VRN")), oldTarget ? 0640 : normal) << oldTarget;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << oldTarget;
    }
}

TEST(Run, WriteFailureKeepsTheOldTarget)
{
    // Limits that cut the first header write, the pattern and the sample data.
    for (const long limit : {1000L, 3000L, 2449L + 1536L + 50L}) {
        // The limit of 3000 stops the write 551 bytes into the pattern, and 4035 stops it 50 bytes
        // into the 100 bytes of sample data, so failures at different stages must all leave the
        // directory as it was.
        for (const bool oldTarget : {false, true}) {
            TempDir dir;
            writeFile(dir.file("song.MOD"), smallModule());
            const FileStamp old = oldTarget ? placeOldTarget(dir.file("song.VRN")) : FileStamp{};
            RunOptions options;
            options.directory = dir.path().string();
            options.fileSizeLimit = limit;
            const RunResult run = runProgram({"song"}, options);
            const std::string label = std::to_string(limit) + (oldTarget ? " with old target" : "");
            EXPECT_EQ(run.status, 1) << label;
            const std::string ending = "\nError writing VRN file.\r\n";
            // This must stop the test first: with a shorter output the subtraction below would
            // wrap round and substr would throw.
            ASSERT_GE(run.output.size(), ending.size()) << label;
            EXPECT_EQ(run.output.substr(run.output.size() - ending.size()), ending) << label << ": " << run.output;
            // The recognition line shows that the conversion had begun, so the failure came from
            // writing and not from the checks on the target beforehand.
            EXPECT_EQ(run.output.rfind(recognitionLine("M.K.", 4), 0), 0u) << label;
            EXPECT_EQ(run.output.find("Successfully converted."), std::string::npos) << label;
            EXPECT_EQ(dir.entries(), oldTarget ? (Entries{"song.MOD", "song.VRN"}) : (Entries{"song.MOD"})) << label;
            if (oldTarget)
                expectUnchanged(dir.file("song.VRN"), old);
        }
    }
}

TEST(Run, ReadErrorOfTheSourceKeepsTheOldTarget)
{
    // A process that reads its own memory at offset 0 gets EIO: a source that fails to read.
    const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    char byte = 0;
    // The order matters: pread runs only on a valid descriptor, and errno is looked at only after
    // a failed pread, before another call can change it.
    const bool fails = probe >= 0 && ::pread(probe, &byte, 1, 0) < 0 && errno == EIO;
    if (probe >= 0)
        ::close(probe);
    if (!fails)
        GTEST_SKIP() << "/proc/self/mem does not fail with EIO here";
    for (const bool oldTarget : {false, true}) {
        TempDir dir;
        // "self" is resolved by the process that opens the link, so the program gets its own
        // memory, just as the probe above read this process's.
        fs::create_symlink("/proc/self/mem", dir.file("song.MOD"));
        const FileStamp old = oldTarget ? placeOldTarget(dir.file("song.VRN")) : FileStamp{};
        RunOptions options;
        options.directory = dir.path().string();
        const RunResult run = runProgram({"song"}, options);
        // The read error is the entire output: no recognition line comes before it, so the source
        // failed before any of it was converted.
        expectFailedRun(dir, run, "\nError reading MOD file.\r\n", old, oldTarget ? "with old target" : "");
    }
}

TEST(Run, ConsoleThatCannotTakeTheTextStopsNothing)
{
    // What the child does to its standard streams before the program starts.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*setUp)();
    };
    const Case cases[] = {
        {"a pipe closed before the first byte",
         [] {
             // The read end is closed and the write end becomes standard output, so the first
             // write finds no reader. That raises SIGPIPE, which ends a process that neither
             // ignores nor handles it.
             int fds[2];
             if (::pipe(fds) == 0) {
                 ::close(fds[0]);
                 ::dup2(fds[1], 1);
             }
         }},
        {"a full device", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); }},
        {"standard output closed", [] { ::close(1); }},
        {"standard input and output closed",
         [] {
             ::close(0);
             ::close(1);
         }},
        {"all three closed",
         [] {
             ::close(0);
             ::close(1);
             ::close(2);
         }},
    };
    // A run with a working console supplies the bytes that each case's target is compared with.
    TempDir reference;
    writeFile(reference.file("song.MOD"), smallModule());
    ASSERT_EQ(runInProcess({reference.file("song")}).status, 0);
    const std::vector<std::uint8_t> expected = readFile(reference.file("song.VRN"));
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), smallModule());
        RunOptions options;
        options.directory = dir.path().string();
        // The streams are changed in the child, so the test's own output is not affected. With
        // descriptor 1 closed, the next file the program opens may be given that number, and
        // console text written to it would then land in that file.
        options.inChild = c.setUp;
        const RunResult run = runProgram({"song"}, options);
        EXPECT_EQ(run.status, 0) << c.what;
        // A run killed by SIGPIPE would show its signal here.
        EXPECT_EQ(run.signal, 0) << c.what;
        // Nothing of the console text went into the target.
        EXPECT_TRUE(sameConversion(readFile(dir.file("song.VRN")), expected)) << c.what;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << c.what;
    }
}
