// The built program on many modules at once: headers and tally, the target
// directory, no-clobber, quiet and dry runs, option errors, other names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/module_names.h"
#include "driver_support.h"
#include "io/byte_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected pieces for a batch: a module's console text, report lines and target bytes when it
// runs by itself. Tests put these between headers, so a batch is held to the result of separate
// runs.
struct Alone {
    std::string output;
    std::string errors;
    Bytes target;
};

// What a run with -v on this module alone, as `fileName`, prints and writes.
Alone convertAlone(const Bytes& module, const std::string& fileName = "song.MOD")
{
    // The run gets a directory of its own, so no target or source of the calling test can change
    // what is printed.
    TempDir dir;
    writeFile(dir.file(fileName), module);
    const RunResult run = runToolIn(dir.path().string(), {"-v", fileName});
    // The target's name is taken up to the first dot of fileName: "lossy.mod" is read back as
    // "lossy.VRN". A name with an earlier dot, such as "a.b.MOD", would look for "a.VRN", so
    // callers must pass a name with a single dot, before its extension.
    return {run.output, run.errors, readFile(dir.file(fileName.substr(0, fileName.find('.')) + ".VRN"))};
}

// A module whose first note has no sample number: a conversion that kept the
// last sample of the module before would give it one.
Bytes moduleWithoutFirstSample()
{
    ModuleBuilder module("6CHN", 6);
    // The two cells have the same period and differ in their last argument, the sample number: 0
    // first, then 2. Sample 2 is the one given data, so a sample carried over from an earlier
    // module would show up in the first note.
    module.cell(0, 0, 0, 428, 0).cell(0, 1, 0, 428, 2);
    module.sample(2).data = rampData(64);
    module.sample(2).finetune = 3;
    return module.bytes();
}

// 1084 bytes are exactly a ProTracker header with its four-byte tag at offset 1080, which reads
// "UUUU" here. The tests expect "Not an regonised MOD module." for it.
const Bytes kUnrecognised(1084, 0x55);

// A module whose song starts with pattern 255, which no Vorn order list can hold.
Bytes songOfNothing()
{
    ModuleBuilder module;
    // The second entry names pattern 0, but the song is cut at the first one, position 0, so
    // nothing is left to play and the module counts as failed.
    module.order(0, 255).order(1, 0);
    module.sample(1).data = rampData(100);
    return module.bytes();
}

} // namespace

// Compares the whole console text of a mixed batch, so the order of modules, the blank lines
// between them and the tally are all fixed by this test. The two modules that convert come with
// three different failures around them: no file, no known tag, and a song cut to nothing.
TEST(Collection, SeveralModulesEachUnderItsHeaderThenTheTally)
{
    // The first module loses things, the second nothing: what is counted for one must not reach the next.
    const Bytes lossy = moduleWithoutFirstSample();
    const Bytes clean = smallModule();
    // The file names here must match those of the batch below, because the report lines of -v name
    // the file.
    const Alone lossyAlone = convertAlone(lossy, "lossy.mod");
    const Alone cleanAlone = convertAlone(clean, "clean.MOD");
    TempDir dir;
    writeFile(dir.file("lossy.mod"), lossy);
    writeFile(dir.file("clean.MOD"), clean);
    writeFile(dir.file("bad.MOD"), kUnrecognised);
    writeFile(dir.file("empty.MOD"), songOfNothing());

    // The headers repeat each argument as it was given, with or without an extension, in the order
    // of the command line. The -v at the end holds for the modules before it too.
    const RunResult run = runToolIn(dir.path().string(), {"lossy.mod", "missing", "clean", "bad", "empty", "-v"});
    // The first header has no blank line before it, the later ones do. The message for a missing
    // file brings a further blank line of its own, hence the two line ends in a row after "==>
    // missing <==".
    const std::string expected = "==> lossy.mod <==\r\n" + lossyAlone.output +
                                 "\r\n==> missing <==\r\n\r\nMOD file not found.\r\n" +
                                 "\r\n==> clean <==\r\n" + cleanAlone.output +
                                 "\r\n==> bad <==\r\nNot an regonised MOD module.\r\n" +
                                 "\r\n==> empty <==\r\n" + recognitionLine("M.K.", 4) +
                                 "song cut at position 0: pattern 255 has no Vorn number\r\n" +
                                 "2 converted, 0 skipped, 3 failed.\r\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 1);
    // Without -q the failures are told on the console, so the error stream holds just the reports
    // of the two converted modules, in order.
    EXPECT_EQ(run.errors, lossyAlone.errors + cleanAlone.errors);
    EXPECT_TRUE(sameConversion(readFile(dir.file("lossy.VRN")), lossyAlone.target));
    EXPECT_TRUE(sameConversion(readFile(dir.file("clean.VRN")), cleanAlone.target));
    // The three failures leave no target behind, and no temporary file either.
    EXPECT_EQ(dir.entries(), (Entries{"bad.MOD", "clean.MOD", "clean.VRN", "empty.MOD", "lossy.VRN", "lossy.mod"}));

    // The targets of the first run still stand here and are replaced without complaint, since -n
    // is not given. With no failure the status falls to 0, while the tally still closes the
    // output.
    const RunResult good = runToolIn(dir.path().string(), {"lossy", "clean"});
    EXPECT_EQ(good.status, 0);
    const std::string tally = "2 converted, 0 skipped, 0 failed.\r\n";
    // Asserted first, because the subtraction below would wrap around on an output shorter than
    // the tally.
    ASSERT_GE(good.output.size(), tally.size());
    EXPECT_EQ(good.output.substr(good.output.size() - tally.size()), tally);
}

// Options are read from the whole command line before a module is converted: "first" stands before
// -t and still goes to the target directory.
TEST(Collection, OptionsMayFollowTheNames)
{
    TempDir dir;
    writeFile(dir.file("first.MOD"), smallModule());
    writeFile(dir.file("second.MOD"), smallModule());
    // This module waits for the second run, where "-v" is its name. In the first run it must stay
    // unconverted, which the listing below checks.
    writeFile(dir.file("-v.MOD"), smallModule());
    fs::create_directory(dir.file("out"));

    const RunResult run = runToolIn(dir.path().string(), {"first", "-t", "out", "second", "--verbose"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(dir.entries(), (Entries{"-v.MOD", "first.MOD", "out", "second.MOD"}));
    EXPECT_EQ(readFile(dir.file("out/first.VRN")).size(), kSmallTargetSize);
    EXPECT_EQ(readFile(dir.file("out/second.VRN")).size(), kSmallTargetSize);
    // The report names the file that was found, "first.MOD", not the argument "first". The search
    // for the second one begins with a newline, so it also proves that the report starts a line of
    // its own.
    EXPECT_EQ(run.errors.rfind("DOD2IZU: first.MOD: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find("\nDOD2IZU: second.MOD: "), std::string::npos) << run.errors;

    // After "--" an option is a name again.
    const RunResult named = runToolIn(dir.path().string(), {"first", "--", "-v"});
    EXPECT_EQ(named.status, 0) << named.output;
    EXPECT_NE(named.output.find("==> -v <==\r\n"), std::string::npos);
    // A -v taken as the option would have put reports here, so an empty error stream shows that it
    // was read as a name.
    EXPECT_EQ(named.errors, "");
    EXPECT_EQ(readFile(dir.file("-v.VRN")).size(), kSmallTargetSize);
}

// The directory parts of the sources are dropped: "music/first.mod" becomes "first.VRN" directly
// in the target directory, and the Amiga name "MOD.second" becomes "second.VRN".
TEST(Collection, TargetDirectoryTakesEveryTarget)
{
    // Sources in a directory that may not be written: nothing, not even a
    // temporary file, may be made beside them.
    const int user = runAsUser();
    // Relative spellings count from the working directory, which is "collection": the third goes
    // up and back down to the same place, and the second checks that a trailing slash is accepted.
    for (const std::string out : {"out", "out/", "../collection/out"}) {
        TempDir dir;
        fs::create_directories(dir.file("collection/music"));
        fs::create_directory(dir.file("collection/out"));
        writeFile(dir.file("collection/music/first.mod"), smallModule());
        writeFile(dir.file("collection/music/MOD.second"), smallModule());
        // Permission bits do not hold root back, so the run takes the user from runAsUser. The
        // mode is changed last, once both sources are in music, and put back after the checks,
        // because entries of a directory without write permission cannot be removed.
        handOver(dir, user);
        ::chmod(dir.file("collection/music").c_str(), 0555);
        const RunResult run =
            runToolIn(dir.file("collection"), {"-t", out, "music/first.mod", "music/MOD.second"}, user);
        EXPECT_EQ(run.status, 0) << out << ": " << run.output;
        EXPECT_EQ(readFile(dir.file("collection/out/first.VRN")).size(), kSmallTargetSize) << out;
        EXPECT_EQ(readFile(dir.file("collection/out/second.VRN")).size(), kSmallTargetSize) << out;
        const Entries expected = {"music", "music/MOD.second", "music/first.mod", "out", "out/first.VRN",
                                  "out/second.VRN"};
        EXPECT_EQ(treeEntries(dir.file("collection")), expected) << out;
        ::chmod(dir.file("collection/music").c_str(), 0755);
    }
}

// Covers four states of a target under -n: a file stands there, a dangling link stands there,
// nothing stands there, and a target stands with no source. The last is a failure and not a skip,
// so the source has to be looked up before the target is.
TEST(Collection, NoClobberSkipsAnExistingTargetWithoutReadingItsSource)
{
    const int user = runAsUser();
    TempDir dir;
    writeFile(dir.file("kept.MOD"), smallModule());
    const FileStamp old = placeOldTarget(dir.file("kept.VRN"));
    writeFile(dir.file("linked.MOD"), smallModule());
    // The link leads nowhere, yet its name is taken. A check that followed the link would see no
    // file and go on to replace it.
    fs::create_symlink("nowhere.VRN", dir.file("linked.VRN"));
    writeFile(dir.file("new.MOD"), smallModule());
    placeOldTarget(dir.file("orphan.VRN"));
    handOver(dir, user);
    // A source that cannot be opened: had it been read, the module would have failed.
    ::chmod(dir.file("kept.MOD").c_str(), 0);
    const std::string skipped = "\r\nVRN file exists, not replaced.\r\n";

    // A single module gets neither header nor tally, so the skip message is the entire output. A
    // skip is no failure, hence status 0.
    const RunResult alone = runToolIn(dir.path().string(), {"-n", "kept"}, user);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.output, skipped);

    // The option comes after "kept" and must hold for it as well. Status 1 comes from "orphan"
    // alone, as the two skips do not count against the run.
    const RunResult run = runToolIn(dir.path().string(), {"kept", "--no-clobber", "linked", "new", "orphan"}, user);
    const std::string expected = "==> kept <==\r\n" + skipped + "\r\n==> linked <==\r\n" + skipped +
                                 "\r\n==> new <==\r\n" + convertAlone(smallModule()).output +
                                 "\r\n==> orphan <==\r\n\r\nMOD file not found.\r\n" +
                                 "1 converted, 2 skipped, 1 failed.\r\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 1);
    expectUnchanged(dir.file("kept.VRN"), old);
    // The link still has its own destination, so it was neither replaced by a file nor written
    // through.
    EXPECT_EQ(fs::read_symlink(dir.file("linked.VRN")).string(), "nowhere.VRN");
    EXPECT_EQ(readFile(dir.file("new.VRN")).size(), kSmallTargetSize);
    EXPECT_EQ(dir.entries(),
              (Entries{"kept.MOD", "kept.VRN", "linked.MOD", "linked.VRN", "new.MOD", "new.VRN", "orphan.VRN"}));

    // Without -n the same source is not found, as it cannot be opened.
    EXPECT_EQ(runToolIn(dir.path().string(), {"kept"}, user).output, "\r\nMOD file not found.\r\n");
}

// Shows that the look at the target before converting is not enough: the commit itself has to
// refuse a name that was taken in the meantime.
TEST(Collection, TwoNoClobberRunsOnOneTargetConvertOnce)
{
    // Both runs are held past their checks, which found no target, before either commits.
    TempDir dir;
    for (const char* sub : {"x", "y", "out"})
        fs::create_directory(dir.file(sub));
    const Bytes first = longModule();
    // The two modules must convert to different bytes, or the comparison at the end could not tell
    // which run's target was kept.
    Bytes second = longModule("6CHN", 6);
    second.back() ^= 0xFF;             // a target of its own
    writeFile(dir.file("x/song.MOD"), first);
    writeFile(dir.file("y/song.MOD"), second);
    StartedProgram winner = startHeld(dir, {"-n", "-t", "out", "x/song"});
    StartedProgram loser = startHeld(dir, {"-n", "-t", "out", "y/song"});
    // Both waits come before either run is finished. Were the winner let go earlier, the loser
    // might find its target at the first check and skip without any progress output.
    ASSERT_TRUE(waitUntilHeld(winner));
    ASSERT_TRUE(waitUntilHeld(loser));
    // The order of these two calls settles who commits first, which makes the outcome the same
    // each time.
    const RunResult won = finishProgram(winner);
    const RunResult lost = finishProgram(loser);

    EXPECT_EQ(won.status, 0);
    EXPECT_EQ(won.output, progressOf(first) + "\nSuccessfully converted.\r\n");
    EXPECT_EQ(lost.status, 0);
    // The loser has done its full conversion, so its progress comes first and the skip after it.
    // It still ends with status 0.
    EXPECT_EQ(lost.output, progressOf(second) + kSkippedAtTheEnd);
    EXPECT_TRUE(sameConversion(readFile(dir.file("out/song.VRN")), dod2izu::convert(first).module));
    // The listing proves that the loser's finished but unused work leaves no file in the target
    // directory.
    EXPECT_EQ(treeEntries(dir.path()), (Entries{"out", "out/song.VRN", "x", "x/song.MOD", "y", "y/song.MOD"}));
}

// As in the two-run test, the target appears between check and commit, but here something other
// than the tool makes it, once as a file and once as a dangling link. The module after it must
// still be converted.
TEST(Collection, NoClobberKeepsATargetMadeWhileItsModuleConverts)
{
    for (const bool link : {false, true}) {
        TempDir dir;
        const Bytes late = longModule();
        writeFile(dir.file("late.MOD"), late);
        writeFile(dir.file("other.MOD"), smallModule());
        StartedProgram started = startHeld(dir, {"-n", "late", "other"});
        ASSERT_TRUE(waitUntilHeld(started)) << link;
        // Filled in only when a file is placed; in the round with a link it is not looked at.
        FileStamp old;
        if (link)
            fs::create_symlink("gone.VRN", dir.file("late.VRN"));
        else
            old = placeOldTarget(dir.file("late.VRN"));
        const RunResult run = finishProgram(started);

        // The skip stands where the closing line would, and is counted as one.
        const std::string expected = "==> late <==\r\n" + progressOf(late) + kSkippedAtTheEnd +
                                     "\r\n==> other <==\r\n" + dod2izu::convert(smallModule()).console +
                                     "1 converted, 1 skipped, 0 failed.\r\n";
        EXPECT_EQ(run.output, expected) << link;
        EXPECT_EQ(run.status, 0) << link;
        if (link) {
            // The overload with an error code returns an empty path if the link was replaced by a
            // file, so the check fails with a message instead of an exception ending the test.
            std::error_code notALink;
            EXPECT_EQ(fs::read_symlink(dir.file("late.VRN"), notALink).string(), "gone.VRN");
        } else {
            expectUnchanged(dir.file("late.VRN"), old);
        }
        EXPECT_EQ(dir.entries(), (Entries{"late.MOD", "late.VRN", "other.MOD", "other.VRN"})) << link;
    }
}

// Two modules of one run may lead to one target by different spellings or links. The second is
// then a failure, or a skip under -n, and the first one's target has to survive. Each case is
// built in a fresh directory, and the expected text is put together from its flags.
TEST(Collection, ATargetIsWrittenOnceInARun)
{
    // x/song.MOD and y/song.MOD convert to targets of their own bytes: the target tells which was written.
    struct Case {
        const char* what;
        // Runs after both modules and the old x/song.VRN are in place, so a case may rename or
        // link them. The hard link case needs that old target to exist.
        std::function<void(const TempDir&)> setUp;
        std::vector<std::string> args;  // two module names, after the options
        std::string target;
        std::string secondTarget;       // the second module's target as it is spelt
        bool once;                      // the second module's target is the first's
        // False where setUp itself makes y/song.VRN. With -n that name would count as taken from
        // the start, even as a link left dangling, and its module would be skipped before this run
        // wrote anything.
        bool noClobberToo;              // also run with -n, where no target stands before
    };
    // The target is looked at as a file, not as a path string: "z/song.VRN" through the link z is
    // x/song.VRN. In the symlink case y/song comes first, writes through its link to x/song.VRN,
    // and x/song is then the one refused.
    const Case cases[] = {
        {"spelt alike, in a target directory", [](const TempDir& dir) { fs::create_directory(dir.file("out")); },
         {"-t", "out", "x/song", "y/song"}, "out/song.VRN", "out/song.VRN", true, true},
        {"spelt two ways, an Amiga name",
         [](const TempDir& dir) { fs::rename(dir.file("y/song.MOD"), dir.file("x/mod.song")); },
         {"x/song", "./x/mod.song"}, "x/song.VRN", "./x/song.VRN", true, true},
        {"through a symlink", [](const TempDir& dir) { fs::create_symlink("../x/song.VRN", dir.file("y/song.VRN")); },
         {"y/song", "x/song"}, "x/song.VRN", "x/song.VRN", true, false},
        {"through a symlinked directory", [](const TempDir& dir) { fs::create_directory_symlink("x", dir.file("z")); },
         {"x/song", "z/song"}, "x/song.VRN", "z/song.VRN", true, true},
        // Renaming gives the first target a file of its own: the other name keeps the old one.
        {"a hard link is another file",
         [](const TempDir& dir) { fs::create_hard_link(dir.file("x/song.VRN"), dir.file("y/song.VRN")); },
         {"x/song", "y/song"}, "x/song.VRN", "y/song.VRN", false, false},
    };
    const Bytes first = smallModule();
    const Bytes second = smallModule("6CHN", 6);
    for (const Case& c : cases) {
        for (const bool noClobber : {false, true}) {
            if (noClobber && !c.noClobberToo)
                continue;
            const std::string label = std::string(c.what) + (noClobber ? ", -n" : "");
            TempDir dir;
            for (const char* sub : {"x", "y"})
                fs::create_directory(dir.file(sub));
            writeFile(dir.file("x/song.MOD"), first);
            writeFile(dir.file("y/song.MOD"), second);
            placeOldTarget(dir.file("x/song.VRN"));
            c.setUp(dir);
            std::vector<std::string> args = c.args;
            // The options go in front, so the last two arguments remain the module names. The old
            // target has to go, otherwise the first module would be skipped too and nothing would
            // be converted.
            if (noClobber) {
                args.insert(args.begin(), "-n");
                fs::remove(dir.file("x/song.VRN"));
            }
            const std::string firstName = args[args.size() - 2];
            const std::string secondName = args.back();
            const RunResult run = runToolIn(dir.path().string(), args);
            // The first letter tells the module: "y/song" gives find result 0 and so the second
            // module, while "x/song" has no y and gives the first. The renamed x/mod.song would be
            // misjudged, but it appears only as a second name in a case that expects no conversion
            // of it.
            const Bytes& written = firstName.find('y') == 0 ? second : first;
            const std::string firstConsole = dod2izu::convert(written).console;
            std::string expected = "==> " + firstName + " <==\r\n";
            expected += firstConsole;
            expected += "\r\n==> " + secondName + " <==\r\n";
            if (!c.once) {
                expected += dod2izu::convert(secondName.find('y') == 0 ? second : first).console +
                            "2 converted, 0 skipped, 0 failed.\r\n";
            } else if (noClobber) {
                expected += "\r\nVRN file exists, not replaced.\r\n1 converted, 1 skipped, 0 failed.\r\n";
            } else {
                expected += "\r\nVRN file already written by this run.\r\n1 converted, 0 skipped, 1 failed.\r\n";
            }
            EXPECT_EQ(run.output, expected) << label;
            // A target refused because this run wrote it is a failure, status 1. The same clash
            // under -n is a skip, status 0.
            EXPECT_EQ(run.status, c.once && !noClobber ? 1 : 0) << label;
            EXPECT_TRUE(sameConversion(readFile(dir.file(c.target)), dod2izu::convert(written).module)) << label;

            if (!c.once || noClobber)
                continue;
            // The rerun finds the target of the run before it and replaces it: only what the
            // present run wrote is protected. Its single error line names the second target as
            // spelt, "./x/song.VRN" for an argument "./x/mod.song".
            args.insert(args.begin(), "-q");
            const RunResult quiet = runToolIn(dir.path().string(), args);
            EXPECT_EQ(quiet.errors,
                      "DOD2IZU: " + secondName + ": " + c.secondTarget + ": VRN file already written by this run.\n")
                << label;
            EXPECT_EQ(quiet.status, 1) << label;
        }
    }
}

// A target counts as this run's own when both its name and its file still agree. Remembering the
// inode alone would refuse d1/other, and remembering the name alone would refuse d2/song.
TEST(Collection, AFileAnotherProcessPutWhereThisRunWroteIsNotItsOwn)
{
    // While the run converts a long module, another process replaces out/song.VRN, which
    // frees this run's inode, and a file of its own is given that inode as out/other.VRN:
    // here the run's file is moved there, which leaves the same inode at that name.
    TempDir dir;
    for (const char* sub : {"d1", "d2", "out"})
        fs::create_directory(dir.file(sub));
    // The three short modules differ in their channels, so the bytes of a target tell which of
    // them was written there.
    const Bytes song = smallModule();
    const Bytes other = smallModule("6CHN", 6);
    const Bytes again = smallModule("8CHN", 8);
    writeFile(dir.file("d1/song.MOD"), song);
    writeFile(dir.file("d1/long.MOD"), longModule());
    writeFile(dir.file("d1/other.MOD"), other);
    writeFile(dir.file("d2/song.MOD"), again);
    StartedProgram started = startHeld(dir, {"-t", "out", "d1/song", "d1/long", "d1/other", "d2/song"});
    // The run is held in the long module, the second of four. By then out/song.VRN has been
    // committed and can be moved, while d1/other and d2/song have not yet had their turn.
    ASSERT_TRUE(waitUntilHeld(started));
    fs::rename(dir.file("out/song.VRN"), dir.file("out/other.VRN"));
    writeFile(dir.file("out/song.VRN"), {'B'});
    const RunResult run = finishProgram(started);
    // Neither file is the run's: both are converted.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.ends_with("\r\n4 converted, 0 skipped, 0 failed.\r\n")) << run.output;
    EXPECT_TRUE(sameConversion(readFile(dir.file("out/other.VRN")), dod2izu::convert(other).module));
    EXPECT_TRUE(sameConversion(readFile(dir.file("out/song.VRN")), dod2izu::convert(again).module));
    EXPECT_EQ(treeEntries(dir.file("out")), (Entries{"long.VRN", "other.VRN", "song.VRN"}));
}

// First takes the lines of a single run as the model, then starts the same run 16 times onto one
// pipe and compares the lines as a multiset, since their order across runs is left to chance.
TEST(Collection, LinesOfRunsSideBySideStayWhole)
{
    // Many runs write their failures and reports to one pipe at once, each
    // line in one write: a line cut by another's would match none expected.
    TempDir dir;
    // A dry run leaves the directory as it was, so the runs cannot disturb each other. With -qv
    // the failures and the reports both go to the error stream.
    std::vector<std::string> args{"-qv", "--dry-run"};
    for (int i = 0; i < 200; ++i) {
        args.push_back("missing-" + std::string(60, 'x') + "-" + std::to_string(i));
        // True for 0, 20, and so on up to 180, which makes ten modules with a report among the 200
        // missing names.
        if (i % 20 == 0) {
            args.push_back("lossy" + std::to_string(i));
            writeFile(dir.file(args.back() + ".MOD"), moduleWithoutFirstSample());
        }
    }
    const RunResult alone = runToolIn(dir.path().string(), args);
    std::multiset<std::string> expected;
    std::multiset<std::string> oneRun;
    std::istringstream lines(alone.errors);
    for (std::string line; std::getline(lines, line);)
        oneRun.insert(line);
    // The 200 missing names give a line each, so a larger count proves that reports are among the
    // lines as well.
    ASSERT_GT(oneRun.size(), 200U);

    constexpr int kRuns = 16;
    int shared[2];
    ASSERT_EQ(::pipe(shared), 0);
    RunOptions options;
    options.directory = dir.path().string();
    options.timeLimit = 60;
    // Each child sends its error stream to the pipe and drops both original descriptors. A write
    // end left open in a process that lives on would keep the reader below from reaching the end
    // of the file.
    options.inChild = [&shared] {
        ::dup2(shared[1], 2);
        ::close(shared[0]);
        ::close(shared[1]);
    };
    std::vector<StartedProgram> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(startProgram(args, options));
        // The same lines are added once for each run. A plain set would hide a line that one run
        // lost as long as another printed it.
        expected.insert(oneRun.begin(), oneRun.end());
    }
    ::close(shared[1]);
    // The pipe is drained before any run is waited for. The runs write far more than a pipe
    // usually holds, some 130 bytes for each of 200 missing names times 16, so a run would block
    // in its write and waiting for it first would not end.
    std::string all;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(shared[0], buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(got));
    ::close(shared[0]);
    for (StartedProgram& run : runs)
        EXPECT_EQ(finishProgram(run).status, 1);
    std::multiset<std::string> got;
    std::istringstream mixed(all);
    for (std::string line; std::getline(mixed, line);)
        got.insert(line);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two counts, not thousands of
    // lines.
    EXPECT_TRUE(got == expected) << got.size() << " lines, " << expected.size() << " expected";
    // Just the ten sources: neither the model run nor the 16 others wrote a target.
    EXPECT_EQ(dir.entries().size(), 10U);
}

// Runs each failure twice on the same directory, loud and then quiet. The quiet line adds the
// target's name if the target was at fault, and the system's reason where there is one.
TEST(Collection, QuietRunNamesEachFailureAsTheConsoleWould)
{
    // Each failure of the module "song": its console line, and its -q line,
    // which names the target of a target's failure and ends with the system's reason.
    const int user = runAsUser();
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        // A limit on the size of written files, -1 in the cases that set none. With 3000 the write
        // breaks off part way, which stands in for a full disk, though the system's reason is then
        // "File too large".
        long fileSizeLimit;
        std::string message;
        std::string quiet;             // after "DOD2IZU: song: "
    };
    const auto module = [](const TempDir& dir) { writeFile(dir.file("song.MOD"), smallModule()); };
    const Case cases[] = {
        {"no source", [](const TempDir&) {}, -1, "MOD file not found.",
         "MOD file not found. (No such file or directory)"},
        {"a directory of the name given", [](const TempDir& dir) { fs::create_directory(dir.file("song")); }, -1,
         "MOD file not found.", "MOD file not found. (Is a directory)"},
        {"a directory of a candidate's name", [](const TempDir& dir) { fs::create_directory(dir.file("song.mod")); },
         -1, "MOD file not found.", "MOD file not found. (Is a directory)"},
        {"another letter case that is a directory",
         [](const TempDir& dir) {
             fs::create_directory(dir.file("song.Mod"));
             // This regular file shares just the odd extension. It must not be taken for "song",
             // whose own match is a directory.
             writeFile(dir.file("other.mOd"), smallModule());
         },
         -1, "MOD file not found.", "MOD file not found. (Is a directory)"},
        {"a source that may not be read",
         [](const TempDir& dir) {
             writeFile(dir.file("song.MOD"), smallModule());
             ::chmod(dir.file("song.MOD").c_str(), 0);
         },
         -1, "MOD file not found.", "MOD file not found. (Permission denied)"},
        {"a loop of links", [](const TempDir& dir) { fs::create_symlink("song.MOD", dir.file("song.MOD")); }, -1,
         "MOD file not found.", "MOD file not found. (Too many levels of symbolic links)"},
        // The system has no reason against a FIFO: it is only no source.
        {"a FIFO", [](const TempDir& dir) { ::mkfifo(dir.file("song.MOD").c_str(), 0644); }, -1,
         "MOD file not found.", "MOD file not found."},
        {"target a directory",
         [&module](const TempDir& dir) {
             module(dir);
             fs::create_directory(dir.file("song.VRN"));
         },
         -1, "VRN file could not be created.", "song.VRN: VRN file could not be created. (Is a directory)"},
        {"a target that may not be written",
         [&module](const TempDir& dir) {
             module(dir);
             writeFile(dir.file("song.VRN"), {1});
             ::chmod(dir.file("song.VRN").c_str(), 0444);
         },
         -1, "VRN file could not be created.", "song.VRN: VRN file could not be created. (Permission denied)"},
        {"a target that is the source",
         [&module](const TempDir& dir) {
             module(dir);
             // Source and target are two names of one file here. The tool refuses this itself, so
             // there is no reason of the system's to add.
             fs::create_hard_link(dir.file("song.MOD"), dir.file("song.VRN"));
         },
         -1, "VRN file could not be created.", "song.VRN: VRN file could not be created."},
        {"not a module", [](const TempDir& dir) { writeFile(dir.file("song.MOD"), kUnrecognised); }, -1,
         "Not an regonised MOD module.", "Not an regonised MOD module."},
        {"a full disk", module, 3000, "Error writing VRN file.", "song.VRN: Error writing VRN file. (File too large)"},
        {"a song with nothing to play", [](const TempDir& dir) { writeFile(dir.file("song.MOD"), songOfNothing()); },
         -1, "song cut at position 0: pattern 255 has no Vorn number",
         "song cut at position 0: pattern 255 has no Vorn number"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.setUp(dir);
        handOver(dir, user);
        const Entries before = dir.entries();
        const RunResult loud = runToolIn(dir.path().string(), {"song"}, user, c.fileSizeLimit);
        const std::string closing = c.message + "\r\n";
        // Guards the subtraction below. Only the end of the output is compared, because progress
        // may come before the failure.
        ASSERT_GE(loud.output.size(), closing.size()) << c.what;
        EXPECT_EQ(loud.output.substr(loud.output.size() - closing.size()), closing) << c.what;

        const RunResult quiet = runToolIn(dir.path().string(), {"song", "-q"}, user, c.fileSizeLimit);
        EXPECT_EQ(quiet.status, 1) << c.what;
        EXPECT_EQ(quiet.output, "") << c.what;
        EXPECT_EQ(quiet.errors, "DOD2IZU: song: " + c.quiet + "\n") << c.what;
        // Checked after both runs: a failed run may leave neither a target nor a temporary file,
        // and the quiet run relied on finding what the loud one found.
        EXPECT_EQ(dir.entries(), before) << c.what;
    }
}

// The mount is made in the child, after it has its own mount namespace and before the tool starts,
// so the test process keeps seeing ro as a plain empty directory.
TEST(Collection, AReadOnlyFileSystemIsATargetsReason)
{
    // The child, and the program it runs, see an empty read-only file system at ro; nothing else does.
    TempDir dir;
    fs::create_directories(dir.file("songs/sub"));
    fs::create_directory(dir.file("ro"));
    writeFile(dir.file("a.mod"), smallModule());
    writeFile(dir.file("songs/sub/b.mod"), smallModule());
    const std::string ro = dir.file("ro");
    const auto mountReadOnly = [ro] {
        // The order matters: first a namespace of its own, then all its mounts made private, and
        // the new mount last. With shared mounts the tmpfs could spread back to the system
        // outside.
        return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("dod2izu-test", ro.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
    };
    // Tries the mount in a throwaway child first, so that a system that forbids it skips the test
    // and does not fail it.
    StartedProgram probe = startChild({}, [&mountReadOnly] { return mountReadOnly() ? 0 : 1; });
    if (finishProgram(probe).status != 0)
        GTEST_SKIP() << "no read-only file system can be mounted here (a mount namespace needs CAP_SYS_ADMIN)";
    const std::string why = ": VRN file could not be created. (Read-only file system)\n";
    struct Case {
        std::vector<std::string> args;
        std::string errors;
    };
    // With -r the tree below "songs" is kept, so sub/b.mod goes to ro/sub/b.VRN. Neither ro/sub
    // nor ro/out can be created, and this too must be reported as the target's failure, in dry
    // runs as well.
    const Case cases[] = {
        {{"-t", "ro", "a.mod"}, "DOD2IZU: a.mod: ro/a.VRN" + why},
        {{"-o", "ro/a.vrn", "a.mod"}, "DOD2IZU: a.mod: ro/a.vrn" + why},
        {{"--dry-run", "-t", "ro", "songs/sub/b.mod"}, "DOD2IZU: songs/sub/b.mod: ro/b.VRN" + why},
        {{"-r", "-t", "ro", "songs"}, "DOD2IZU: songs/sub/b.mod: ro/sub/b.VRN" + why},
        {{"-r", "-t", "ro/out", "songs"}, "DOD2IZU: songs/sub/b.mod: ro/out/sub/b.VRN" + why},
        {{"--dry-run", "-r", "-t", "ro/out", "songs"}, "DOD2IZU: songs/sub/b.mod: ro/out/sub/b.VRN" + why},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-q");
        RunOptions options;
        options.directory = dir.path().string();
        options.inChild = [&mountReadOnly] {
            // 125 cannot be mistaken for the status 1 expected of the tool, so a failed mount
            // shows up as such.
            if (!mountReadOnly())
                std::_Exit(125);
        };
        const RunResult run = runProgram(args, options);
        EXPECT_EQ(run.status, 1) << c.errors;
        EXPECT_EQ(run.errors, c.errors);
    }
    EXPECT_EQ(treeEntries(dir.path()), (Entries{"a.mod", "ro", "songs", "songs/sub", "songs/sub/b.mod"}));
}

// With -q, headers, progress, closing lines and the tally are gone; what remains are the failures,
// on the error stream.
TEST(Collection, QuietRunPrintsNothingElse)
{
    TempDir dir;
    writeFile(dir.file("first.MOD"), smallModule());
    writeFile(dir.file("second.MOD"), smallModule());
    writeFile(dir.file("bad.MOD"), kUnrecognised);
    const RunResult run = runToolIn(dir.path().string(), {"--quiet", "first", "missing", "bad", "second"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "DOD2IZU: missing: MOD file not found. (No such file or directory)\n"
                          "DOD2IZU: bad: Not an regonised MOD module.\n");
    EXPECT_EQ(readFile(dir.file("first.VRN")).size(), kSmallTargetSize);
    EXPECT_EQ(readFile(dir.file("second.VRN")).size(), kSmallTargetSize);

    // A skipped module is no failure, and the report still comes.
    const RunResult skipped = runToolIn(dir.path().string(), {"-q", "-n", "first"});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.output + skipped.errors, "");
    const RunResult verbose = runToolIn(dir.path().string(), {"-qv", "first"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.output, "");
    EXPECT_EQ(verbose.errors.rfind("DOD2IZU: first.MOD: ", 0), 0u) << verbose.errors;
}

// Each case runs for real in one twin and dry in the other, and status, console and error text
// must be equal. The dry run therefore has to foresee failures that the real one meets while
// writing, such as a directory without write permission.
TEST(Collection, DryRunPrintsWhatARealRunWouldAndChangesNothing)
{
    // Twin directories, each with song.MOD and what a case adds: one for a real run, one for the dry run.
    const int user = runAsUser();
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        std::vector<std::string> args;
        int status;                    // of both runs
    };
    const Case cases[] = {
        {"a new target", [](const TempDir&) {}, {"song"}, 0},
        {"an old target", [](const TempDir& dir) { placeOldTarget(dir.file("song.VRN")); }, {"song"}, 0},
        {"a symlinked target",
         [](const TempDir& dir) {
             placeOldTarget(dir.file("real.VRN"));
             fs::create_symlink("real.VRN", dir.file("song.VRN"));
         },
         {"song"}, 0},
        {"a target directory", [](const TempDir& dir) { fs::create_directory(dir.file("out")); },
         {"-t", "out", "song"}, 0},
        {"a named target", [](const TempDir& dir) { placeOldTarget(dir.file("named.vrn")); },
         {"-o", "named.vrn", "song"}, 0},
        {"a named target that is a directory", [](const TempDir& dir) { fs::create_directory(dir.file("named")); },
         {"-o", "named", "song"}, 1},
        {"one target twice",
         [](const TempDir& dir) {
             fs::create_directory(dir.file("sub"));
             writeFile(dir.file("sub/song.MOD"), smallModule("6CHN", 6));
             fs::create_symlink("../song.VRN", dir.file("sub/song.VRN"));
             placeOldTarget(dir.file("song.VRN"));
         },
         {"sub/song", "./song.mod"}, 1},
        {"one new target twice", [](const TempDir&) {}, {"song", "./song.mod"}, 1},
        {"one new target twice, no clobber", [](const TempDir&) {}, {"-n", "song", "./song.mod"}, 0},
        {"several, with failures",
         [](const TempDir& dir) {
             writeFile(dir.file("bad.MOD"), kUnrecognised);
             writeFile(dir.file("mod.other"), smallModule("8CHN", 8));
         },
         {"-v", "song", "missing", "bad", "mod.other"}, 1},
        {"no clobber", [](const TempDir& dir) { placeOldTarget(dir.file("song.VRN")); }, {"-n", "song"}, 0},
        {"a target that is a directory", [](const TempDir& dir) { fs::create_directory(dir.file("song.VRN")); },
         {"song"}, 1},
        {"a read-only target",
         [](const TempDir& dir) {
             placeOldTarget(dir.file("song.VRN"));
             ::chmod(dir.file("song.VRN").c_str(), 0444);
         },
         {"song"}, 1},
        {"a read-only directory", [](const TempDir& dir) { ::chmod(dir.path().c_str(), 0555); }, {"song"}, 1},
        {"a read-only target directory",
         [](const TempDir& dir) {
             fs::create_directory(dir.file("out"));
             ::chmod(dir.file("out").c_str(), 0555);
         },
         {"-t", "out", "song"}, 1},
        {"a dangling link", [](const TempDir& dir) { fs::create_symlink("gone.VRN", dir.file("song.VRN")); },
         {"song"}, 1},
        {"the source itself",
         [](const TempDir& dir) { fs::create_hard_link(dir.file("song.MOD"), dir.file("song.VRN")); }, {"song"}, 1},
        // The source is the argument itself; the target's name is 4 bytes longer than a name may be.
        {"a name too long for the file system",
         [](const TempDir& dir) { writeFile(dir.file(std::string(253, 'n') + ".x"), smallModule()); },
         {std::string(253, 'n') + ".x"}, 1},
    };
    for (const Case& c : cases) {
        TempDir real;
        TempDir dry;
        for (const TempDir* dir : {&real, &dry}) {
            writeFile(dir->file("song.MOD"), smallModule());
            c.setUp(*dir);
            handOver(*dir, user);
        }
        // Taken after setUp and handOver, so that any difference later comes from the dry run.
        const std::vector<std::string> before = snapshot(dry);
        const RunResult ran = runToolIn(real.path().string(), c.args, user);
        std::vector<std::string> dryArgs = c.args;
        dryArgs.insert(dryArgs.begin(), "--dry-run");
        const RunResult dryRun = runToolIn(dry.path().string(), dryArgs, user);
        EXPECT_EQ(ran.status, c.status) << c.what << ": " << ran.output;
        EXPECT_EQ(dryRun.status, ran.status) << c.what;
        EXPECT_EQ(dryRun.output, ran.output) << c.what;
        EXPECT_EQ(dryRun.errors, ran.errors) << c.what;
        EXPECT_EQ(snapshot(dry), before) << c.what;
        // The case of a read-only directory has taken write permission from the twins themselves.
        // It is given back so that their entries can be removed.
        for (const TempDir* dir : {&real, &dry})
            ::chmod(dir->path().c_str(), 0755);
    }
}

// Status 2 sets a wrong command line apart from status 1, a failed module. The checks come before
// any conversion, so a valid "song" beside the mistake is left alone.
TEST(Collection, UsageErrorsConvertNothing)
{
    // Follows mistakes in the use of options. A target directory that does not exist or is no
    // directory gets its one line without it.
    const std::string tryHelp = "Try 'DOD2IZU --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string errors;
    };
    // The same name given twice counts as two modules for -o, and "-" after "--" still means
    // standard input. Cases with no module name at all show that the options are checked even when
    // there is nothing to convert.
    const Case cases[] = {
        {{"--bogus", "song"}, "DOD2IZU: unrecognized option '--bogus'\n" + tryHelp},
        {{"song", "-x"}, "DOD2IZU: invalid option -- 'x'\n" + tryHelp},
        {{"song", "-t"}, "DOD2IZU: option requires an argument -- 't'\n" + tryHelp},
        {{"song", "--target-directory"}, "DOD2IZU: option '--target-directory' requires an argument\n" + tryHelp},
        {{"--verbose=yes", "song"}, "DOD2IZU: option '--verbose' doesn't allow an argument\n" + tryHelp},
        {{"-t", "nowhere", "song"}, "DOD2IZU: target directory 'nowhere': No such file or directory\n"},
        {{"song", "--target-directory=song.MOD"}, "DOD2IZU: target directory 'song.MOD': Not a directory\n"},
        {{"-t", "", "song"}, "DOD2IZU: target directory '': No such file or directory\n"},
        {{"-t", "nowhere"}, "DOD2IZU: target directory 'nowhere': No such file or directory\n"},
        {{"song", "-o"}, "DOD2IZU: option requires an argument -- 'o'\n" + tryHelp},
        {{"song", "--output"}, "DOD2IZU: option '--output' requires an argument\n" + tryHelp},
        {{"-o", "x.vrn", "song", "song"}, "DOD2IZU: --output (-o) with more than one module name\n" + tryHelp},
        {{"song", "--output=-", "other"}, "DOD2IZU: --output (-o) with more than one module name\n" + tryHelp},
        {{"-o", "x.vrn", "-t", ".", "song"}, "DOD2IZU: cannot combine --output (-o) and --target-directory (-t)\n" + tryHelp},
        {{"-o", "x.vrn", "-t", "."}, "DOD2IZU: cannot combine --output (-o) and --target-directory (-t)\n" + tryHelp},
        {{"-", "song"}, "DOD2IZU: '-' (standard input) must be the only module name\n" + tryHelp},
        {{"song", "--", "-"}, "DOD2IZU: '-' (standard input) must be the only module name\n" + tryHelp},
        {{"-t", ".", "-"}, "DOD2IZU: cannot combine '-' (standard input) and --target-directory (-t)\n" + tryHelp},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), smallModule());
        const RunResult run = runToolIn(dir.path().string(), c.args);
        EXPECT_EQ(run.status, 2) << c.errors;
        EXPECT_EQ(run.output, "") << c.errors;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD"})) << c.errors;
    }
}

// Reads the option names out of the help text itself, so an option added there without a word in
// the README and the manual makes this test fail.
TEST(Collection, HelpListsTheOptionsTheManualAndTheReadmeList)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), smallModule());
    // Help wins over both the module name before it and the unknown option after it: status 0, and
    // song.MOD is not converted.
    const RunResult run = runToolIn(dir.path().string(), {"song", "--help", "--bogus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(expectedBanner(false) + "\r\n", 0), 0u) << run.output;
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD"}));

    std::ifstream readmeFile(std::string(DOD2IZU_SOURCE_DIR) + "/README.md");
    std::ifstream manualFile(std::string(DOD2IZU_SOURCE_DIR) + "/docs/DOD2IZU.1.in");
    std::stringstream readme;
    std::stringstream manual;
    readme << readmeFile.rdbuf();
    manual << manualFile.rdbuf();
    // Each long option the help names: "--" and the lower-case letters and dashes after it.
    std::set<std::string> options;
    // Takes "dry-run" out of "--dry-run" by reading on to the first character that is neither a
    // lower-case letter nor a dash. A bare "--" gives an empty name and is left out.
    for (std::size_t at = run.output.find("--"); at != std::string::npos; at = run.output.find("--", at + 2)) {
        const std::size_t end = run.output.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        if (end > at + 2)
            options.insert(run.output.substr(at + 2, end - at - 2));
    }
    EXPECT_FALSE(options.empty());
    // And each short one: a line of the list that begins with "  -" and a letter.
    std::set<char> shortOptions;
    // The letter stands four characters after the newline: "\n  -t" gives t. A line that starts
    // with a long option has a second dash there and is dropped by the range check.
    for (std::size_t at = run.output.find("\n  -"); at != std::string::npos; at = run.output.find("\n  -", at + 1)) {
        const char letter = run.output[at + 4];
        if (letter >= 'a' && letter <= 'z')
            shortOptions.insert(letter);
    }
    // Two options known to exist guard against a changed help layout, with which the set might be
    // empty and the loop below would check nothing.
    EXPECT_TRUE(shortOptions.count('o') == 1 && shortOptions.count('t') == 1);
    for (const char letter : shortOptions) {
        EXPECT_NE(readme.str().find(std::string("`-") + letter), std::string::npos) << letter;
        EXPECT_NE(manual.str().find(std::string(".BR \\-") + letter + " \", \""), std::string::npos) << letter;
    }
    for (const std::string& option : options) {
        EXPECT_NE(readme.str().find("`--" + option), std::string::npos) << option;
        // The manual source writes a dash as "\-", so "dry-run" is looked for as "\-\-dry\-run".
        std::string escaped;
        for (const char ch : option)
            escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(manual.str().find("\\-\\-" + escaped), std::string::npos) << option;
    }
}

// Covers which file an argument leads to and what its target is called. Amiga names lose their
// "mod." in any letter case, and "Mod.ants.v2" loses its last part as well.
TEST(Collection, OtherNames)
{
    // Each file gets its own tag, so the recognition line tells which one was read.
    struct File {
        std::string name;              // ending in "/": a directory, "|": a FIFO, "@": a link to /dev/null
        std::string tag;
        int channels;
    };
    struct Case {
        std::vector<File> files;
        std::string argument;
        std::string readTag;           // empty: none is found
        std::string target;
    };
    const Case cases[] = {
        {{{"mod.ants", "M.K.", 4}}, "mod.ants", "M.K.", "ants.VRN"},
        {{{"music/MOD.Hymn", "6CHN", 6}}, "music/MOD.Hymn", "6CHN", "music/Hymn.VRN"},
        {{{"Mod.ants.v2", "M.K.", 4}}, "Mod.ants.v2", "M.K.", "ants.VRN"},
        // The Amiga name comes first; its prefix as a base name would read mod.MOD.
        {{{"mod.ants", "M.K.", 4}, {"mod.MOD", "6CHN", 6}}, "mod.ants", "M.K.", "ants.VRN"},
        {{{"mod.ants/", "", 0}, {"mod.MOD", "6CHN", 6}}, "mod.ants", "6CHN", "mod.VRN"},
        {{{"mod.ants/", "", 0}}, "mod.ants", "", ""},
        // "mod." alone is no Amiga name, but the argument names a file.
        {{{"mod.", "2CHN", 2}}, "mod.", "2CHN", "mod.VRN"},
        {{{"tune.nst", "M.K.", 4}}, "tune.nst", "M.K.", "tune.VRN"},
        {{{"tune", "8CHN", 8}}, "tune", "8CHN", "tune.VRN"},
        // A file of the name given is read, whatever the lookup of its base name would find.
        {{{"tune.nst", "6CHN", 6}, {"tune.MOD", "M.K.", 4}}, "tune.nst", "6CHN", "tune.VRN"},
        {{{"tune.nst", "6CHN", 6}, {"tune.mod", "2CHN", 2}}, "tune.nst", "6CHN", "tune.VRN"},
        {{{"tune.nst", "6CHN", 6}, {"tune.Mod", "8CHN", 8}}, "tune.nst", "6CHN", "tune.VRN"},
        {{{"tune.nst/", "", 0}}, "tune.nst", "", ""},
        // Only a regular file is a source: anything else at a candidate name is passed over.
        {{{"song.MOD|", "", 0}, {"song.mod", "6CHN", 6}}, "song", "6CHN", "song.VRN"},
        {{{"song.MOD@", "", 0}, {"song.mod|", "", 0}, {"song.Mod", "2CHN", 2}}, "song", "2CHN", "song.VRN"},
        {{{"song.Mod|", "", 0}, {"song.mOd", "8CHN", 8}}, "song", "8CHN", "song.VRN"},
        {{{"tune.MOD|", "", 0}, {"tune.nst", "M.K.", 4}}, "tune.nst", "M.K.", "tune.VRN"},
        {{{"tune.MOD|", "", 0}, {"tune.nst|", "", 0}}, "tune.nst", "", ""},
        {{{"mod.ants|", "", 0}, {"mod.MOD", "6CHN", 6}}, "mod.ants", "6CHN", "mod.VRN"},
        {{{"song.MOD@", "", 0}}, "song", "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directory(dir.file("music"));
        // The directory is made for each case, though one alone uses it, so it belongs to each
        // expected tree.
        Entries expected{"music"};
        int channels = 0;
        for (const File& file : c.files) {
            // The last character is a mark for the kind and not part of the name: "song.MOD|"
            // makes a FIFO called song.MOD. These entries are expected to be still there
            // afterwards.
            const char kind = file.name.back();
            if (kind == '/' || kind == '|' || kind == '@') {
                const std::string name = file.name.substr(0, file.name.size() - 1);
                if (kind == '/')
                    fs::create_directory(dir.file(name));
                else if (kind == '|')
                    ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0644), 0);
                else
                    fs::create_symlink("/dev/null", dir.file(name));
                expected.push_back(name);
                continue;
            }
            writeFile(dir.file(file.name), smallModule(file.tag, file.channels));
            expected.push_back(file.name);
            // Finds the channel count that goes with the tag to be read, as the recognition line
            // prints both.
            if (file.tag == c.readTag)
                channels = file.channels;
        }
        if (!c.target.empty())
            expected.push_back(c.target);
        std::sort(expected.begin(), expected.end());
        const RunResult run = runToolIn(dir.path().string(), {c.argument});
        const std::string label = c.files[0].name + " for " + c.argument;
        EXPECT_EQ(run.signal, 0) << label;
        if (c.readTag.empty()) {
            EXPECT_EQ(run.status, 1) << label;
            EXPECT_EQ(run.output, "\r\nMOD file not found.\r\n") << label;
        } else {
            EXPECT_EQ(run.status, 0) << label << ": " << run.output;
            // A search from position 0 backwards can match only at the start, so this tests how
            // the output begins.
            EXPECT_EQ(run.output.rfind(recognitionLine(c.readTag, channels), 0), 0U) << label << ": " << run.output;
        }
        // The exact tree shows that the target has the right name and that a case without a source
        // has made nothing.
        EXPECT_EQ(treeEntries(dir.path()), expected) << label;
    }
}

TEST(Collection, AFifoOrADeviceIsNoSourceAndCannotHoldTheBatch)
{
    // A FIFO that no one writes holds a plain open for reading for ever: the time limit makes a hang fail.
    TempDir dir;
    writeFile(dir.file("a.MOD"), smallModule());
    ASSERT_EQ(::mkfifo(dir.file("b.MOD").c_str(), 0644), 0);
    // Reading /dev/zero never ends, so a tool that took it for a source would hang as surely as on
    // the FIFO.
    fs::create_symlink("/dev/zero", dir.file("c.MOD"));
    writeFile(dir.file("d.MOD"), smallModule());
    RunOptions options;
    options.directory = dir.path().string();
    options.timeLimit = 10;
    const RunResult run = runProgram({"-q", "a", "b", "c", "d"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    // Neither line has a reason in brackets, since the system would have let both be opened. "d"
    // comes after them and is still converted.
    EXPECT_EQ(run.errors, "DOD2IZU: b: MOD file not found.\nDOD2IZU: c: MOD file not found.\n");
    EXPECT_EQ(dir.entries(), (Entries{"a.MOD", "a.VRN", "b.MOD", "c.MOD", "d.MOD", "d.VRN"}));
}

// The lookup sees a regular file, but the name may lead elsewhere by the time it is opened.
// openSource therefore has to check what it opens, and without waiting.
TEST(Collection, ASourceSwappedForAFifoAfterTheLookupIsNotOpened)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), smallModule());
    DirectoryListings listings;
    const ModuleFiles files = findModuleFiles(dir.file("song"), "", {}, listings);
    ASSERT_EQ(files.sourcePath, dir.file("song.MOD"));
    // A regular file opens, for reads that wait for their data as they should.
    ByteSource source;
    int whyNot = 0;
    ASSERT_TRUE(openSource(source, files.sourcePath, whyNot));
    EXPECT_EQ(::fcntl(source.fd, F_GETFL) & O_NONBLOCK, 0);
    closeSource(source);

    fs::remove(files.sourcePath);
    ASSERT_EQ(::mkfifo(files.sourcePath.c_str(), 0644), 0);
    // In a child with a time limit: an open that waited for a writer would hold this process.
    RunOptions options;
    options.timeLimit = 10;
    StartedProgram child = startChild(options, [&files] {
        ByteSource swapped;
        // Starts at -1 to tell an untouched value from a reason of 0. The child ends with 0 if the
        // FIFO was opened, 1 if it was refused without a reason, and 2 if any other value is left.
        int reason = -1;
        return openSource(swapped, files.sourcePath, reason) ? 0 : reason == 0 ? 1 : 2;
    });
    const RunResult opened = finishProgram(child);
    EXPECT_EQ(opened.signal, 0);
    // Refused, and with no reason of the system's: a FIFO may be opened, it is only no source.
    EXPECT_EQ(opened.status, 1);
}

// A kept listing answers as long as it has a name whose file still exists; otherwise the directory
// is read again. The extensions are in mixed case, so trying .MOD and .mod would not find these
// files.
TEST(Collection, TheLookupKeepsEachDirectorysListingForTheRun)
{
    // Each step changes the directory, then looks a name up with the listings kept so far.
    TempDir dir;
    writeFile(dir.file("s1.Mod"), smallModule());
    writeFile(dir.file("s2.mOd"), smallModule());
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string base;
        std::string found;
    };
    const Step steps[] = {
        {"the first lookup reads the directory", [] {}, "s1", "s1.Mod"},
        {"a name that came since is read afresh", [&dir] { writeFile(dir.file("s3.Mod"), smallModule()); }, "s3",
         "s3.Mod"},
        // "s1.MoD" sorts before "s1.Mod", but the kept listing has its name already.
        {"a name in the kept listing needs no read", [&dir] { writeFile(dir.file("s1.MoD"), smallModule()); }, "s1",
         "s1.Mod"},
        {"a kept name that is gone is read afresh",
         [&dir] {
             fs::remove(dir.file("s2.mOd"));
             writeFile(dir.file("s2.MOd"), smallModule());
         },
         "s2", "s2.MOd"},
        {"a name of no file is not found", [] {}, "s4", ""},
    };
    // Shared by all steps, so their order matters: the third step relies on the listing read in
    // the second, which was made before s1.MoD came.
    DirectoryListings listings;
    for (const Step& step : steps) {
        step.change();
        const std::string found = findSourcePath(dir.file(step.base), listings);
        EXPECT_EQ(found, step.found.empty() ? "" : dir.file(step.found)) << step.what;
    }
    // A second reading replaces the listing of the directory and does not add another.
    EXPECT_EQ(listings.size(), 1U);
    // A run of its own reads the directory as it is now.
    DirectoryListings fresh;
    // Upper case sorts before lower case, so a new listing puts s1.MoD ahead of s1.Mod, where the
    // kept one still gave the older file.
    EXPECT_EQ(findSourcePath(dir.file("s1"), fresh), dir.file("s1.MoD"));
}

// Names are shown with control bytes and broken UTF-8 written as escapes, in headers, reports and
// failures alike, so a name cannot start a line of its own. The files themselves keep their true
// names.
TEST(Collection, NamesWithControlBytesOrInvalidUtf8StayOnTheirLine)
{
    struct Name {
        std::string name;
        std::string shown;
    };
    // 0xFF occurs nowhere in UTF-8, and 0xC3 needs a continuation byte, which "(" is not, so both
    // are escaped. The last name is valid UTF-8 and stays as it is, even with the control
    // character U+0085 in it.
    const Name names[] = {
        {"new\nline", "new\\nline"},
        {"car\rriage", "car\\rriage"},
        {"bad\xFF\xC3(", "bad\\xFF\\xC3("},
        {"caf\xC3\xA9 \xC2\x85", "caf\xC3\xA9 \xC2\x85"},
    };
    TempDir dir;
    // What a module alone prints, with -v, as song.MOD.
    const Alone alone = convertAlone(smallModule());
    std::vector<std::string> args{"-v"};
    std::string output;
    std::string errors;
    for (const Name& name : names) {
        writeFile(dir.file(name.name + ".MOD"), smallModule());
        args.push_back(name.name);
        output += (output.empty() ? "==> " : "\r\n==> ") + name.shown + " <==\r\n" + alone.output;
        std::string report = alone.errors;
        // Swaps the four letters of "song" for the shown name and keeps ".MOD". Going on from at +
        // 1 ends the loop, because none of the shown names contains "song.MOD".
        for (std::size_t at = report.find("song.MOD"); at != std::string::npos; at = report.find("song.MOD", at + 1))
            report.replace(at, 4, name.shown);
        errors += report;
    }
    const RunResult run = runToolIn(dir.path().string(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, output + "4 converted, 0 skipped, 0 failed.\r\n");
    EXPECT_EQ(run.errors, errors);

    // A backslash in a name is doubled, so it cannot be confused with one that starts an escape.
    // The last name breaks off after two bytes of a three-byte character, and both are escaped.
    const RunResult quiet = runToolIn(dir.path().string(), {"-q", "gone\nby", "back\\slash\t\x7F", "half\xE2\x94"});
    EXPECT_EQ(quiet.errors, "DOD2IZU: gone\\nby: MOD file not found. (No such file or directory)\n"
                            "DOD2IZU: back\\\\slash\\t\\x7F: MOD file not found. (No such file or directory)\n"
                            "DOD2IZU: half\\xE2\\x94: MOD file not found. (No such file or directory)\n");

    const RunResult usage = runToolIn(dir.path().string(), {"-t", "no\r\nwhere", "new\nline"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.errors, "DOD2IZU: target directory 'no\\r\\nwhere': No such file or directory\n");
}

TEST(Collection, SpreadOverTheCoresWithXargs)
{
    // The line the README gives, through the shell, on names that need -print0.
    TempDir dir;
    fs::create_directory(dir.file("sub dir"));
    std::vector<std::string> names;
    // Odd numbers go to the subdirectory and multiples of three get the lower-case extension: 3
    // gives "sub dir/3.mod" and 4 gives "4.MOD".
    for (int i = 0; i < 70; ++i)
        names.push_back((i % 2 ? "sub dir/" : "") + std::to_string(i) + (i % 3 ? ".MOD" : ".mod"));
    // Makes 73 names, more than the 64 that xargs passes at once, so the tool is started at least
    // twice. find puts "./" before "-dash.MOD", which keeps it from being read as an option.
    names.insert(names.end(), {"-dash.MOD", "with space.mod", "sub dir/new\nline.MOD"});
    for (const std::string& name : names)
        writeFile(dir.file(name), smallModule());
    const std::string binary = DOD2IZU_BINARY;
    const std::string command = "PATH='" + binary.substr(0, binary.rfind('/')) + "':$PATH; " +
                                "find . -iname '*.mod' -print0 | xargs -0 -P \"$(nproc)\" -n 64 DOD2IZU -q";
    RunOptions options;
    options.directory = dir.path().string();
    // execl returns only if the shell could not be started, and its result then becomes the
    // child's failing status.
    StartedProgram started =
        startChild(options, [&command] { return ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr); });
    const RunResult run = finishProgram(started);
    // xargs itself ends with a status other than 0 if one of the runs it started fails, so this
    // covers them all.
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    Entries expected;
    for (const std::string& name : names) {
        // Both extensions have four characters with the dot, so cutting four leaves the base name.
        const std::string target = name.substr(0, name.size() - 4) + ".VRN";
        EXPECT_EQ(readFile(dir.file(target)).size(), kSmallTargetSize) << target;
        expected.push_back(name);
        expected.push_back(target);
    }
    expected.push_back("sub dir");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(treeEntries(dir.path()), expected);
}
