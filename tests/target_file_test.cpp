// Putting a finished target in place when a file has come to its name since
// the checks: no-clobber leaves it, a normal run replaces it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "driver/target_file.h"
#include "driver_support.h"

namespace {

// A dangling link takes up the name although following it finds no file, so a test for existence
// that follows links would call the name free.
enum class Comes { file, danglingLink };

// The result starts as failed, so an early return from the helper can match neither of the
// outcomes the tests expect, exists and done.
struct Committed {
    Commit result = Commit::failed;
    Entries entries;                   // the directory afterwards
};

// Creates dir/song.VRN (a named or an unnamed temporary file), writes "new"
// into it, makes a file or a dangling link at its name, then commits it.
Committed commitAfterAFileCame(const TempDir& dir, bool noClobber, bool unnamed, Comes comes)
{
    Committed committed;
    const std::string path = dir.file("song.VRN");
    ByteSink sink;
    TargetFile target;
    target.options.noClobber = noClobber;
    target.options.unnamedAllowed = unnamed;
    // The target is created while its name is still free. ADD_FAILURE is used because the ASSERT
    // macros return without a value, which a function returning Committed cannot do.
    if (!createTarget(target, path, sink) || !writeSink(sink, "new", 3)) {
        ADD_FAILURE() << "cannot create the target";
        return committed;
    }
    // The other file must come between createTarget and commitTarget: any earlier, and the commit
    // would not be the step that meets it.
    if (comes == Comes::file)
        writeFile(path, {'o', 'l', 'd'});
    else
        fs::create_symlink("gone.VRN", path);
    committed.result = commitTarget(target, sink);
    // Listed only after the commit, so a temporary file left behind would show up as an extra
    // name.
    committed.entries = dir.entries();
    return committed;
}

TEST(TargetFile, NoClobberLeavesWhatCameToTheNameAfterTheChecks)
{
    for (const bool unnamed : {true, false}) {
        for (const Comes comes : {Comes::file, Comes::danglingLink}) {
            const std::string label = std::string(unnamed ? "unnamed" : "named") +
                                      (comes == Comes::file ? ", a file" : ", a dangling link");
            TempDir dir;
            const Committed committed = commitAfterAFileCame(dir, true, unnamed, comes);
            EXPECT_EQ(committed.result, Commit::exists) << label;
            EXPECT_EQ(committed.entries, (Entries{"song.VRN"})) << label;
            if (comes == Comes::file) {
                EXPECT_EQ(readFile(dir.file("song.VRN")), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << label;
            } else {
                // read_symlink reads the link itself, which must still point to gone.VRN. The
                // single entry checked above also shows that nothing was written through the link.
                EXPECT_EQ(fs::read_symlink(dir.file("song.VRN")).string(), "gone.VRN") << label;
            }
        }
    }
}

TEST(TargetFile, WithoutNoClobberAFileThatCameMeanwhileIsReplaced)
{
    for (const bool unnamed : {true, false}) {
        TempDir dir;
        const Committed committed = commitAfterAFileCame(dir, false, unnamed, Comes::file);
        EXPECT_EQ(committed.result, Commit::done) << unnamed;
        // One entry holding "new" means the old file was replaced and no second name remains.
        EXPECT_EQ(committed.entries, (Entries{"song.VRN"})) << unnamed;
        EXPECT_EQ(readFile(dir.file("song.VRN")), (std::vector<std::uint8_t>{'n', 'e', 'w'})) << unnamed;
    }
}

TEST(TargetFile, NoClobberPutsANewTargetInPlace)
{
    for (const bool unnamed : {true, false}) {
        TempDir dir;
        ByteSink sink;
        TargetFile target;
        target.options.noClobber = true;
        target.options.unnamedAllowed = unnamed;
        ASSERT_TRUE(createTarget(target, dir.file("song.VRN"), sink)) << unnamed;
        ASSERT_TRUE(writeSink(sink, "new", 3)) << unnamed;
        // Nothing has taken the name here, so no-clobber has to give done, not exists.
        EXPECT_EQ(commitTarget(target, sink), Commit::done) << unnamed;
        EXPECT_EQ(dir.entries(), (Entries{"song.VRN"})) << unnamed;
        EXPECT_EQ(readFile(dir.file("song.VRN")), (std::vector<std::uint8_t>{'n', 'e', 'w'})) << unnamed;
    }
}

} // namespace
