// A signal in the middle of a conversion: the process ends as the signal
// would end it, no temporary file remains and an old target stays as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

#include "driver/run_flow.h"
#include "driver/target_file.h"
#include "driver_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Whether this file system has unnamed temporary files, which nothing can leave behind.
bool hasUnnamedFiles(const TempDir& dir)
{
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

enum class Temporary { unnamed, named };

// Converts song.MOD in the working directory: the built program, or for a
// named temporary file the driver's own steps, forked from this process with
// the unnamed kind turned off.
StartedProgram startConversion(Temporary temporary, const RunOptions& options)
{
    if (temporary == Temporary::unnamed)
        return startProgram({"song"}, options);
    return startChild(options, [] {
        removeTemporaryOnSignals();
        Console console;
        const int fd = ::open("song.MOD", O_RDONLY | O_CLOEXEC);
        ByteSource source = fileSource(fd);
        ByteSink sink;
        TargetFile target;
        target.options.unnamedAllowed = false;
        if (fd < 0 || !createTarget(target, "song.VRN", sink))
            return 2;
        const ModuleEnd end = convertModule(source, sink, target, console, {});
        consoleFlush(console);
        return wasConverted(end) ? 0 : 1;
    });
}

struct Interrupted {
    bool held = false;                 // the conversion was under way when the signal came
    Entries before;                    // the directory then
    RunResult run;
};

// Converts song.MOD, a long module, and sends `number` while the conversion
// is held among its progress lines by an output pipe that is not read.
Interrupted interrupt(const TempDir& dir, Temporary temporary, int number, void (*setUp)())
{
    Interrupted result;
    writeFile(dir.file("song.MOD"), longModule());
    RunOptions options;
    options.directory = dir.path().string();
    options.inChild = setUp;
    options.smallOutputPipe = true;
    StartedProgram started = startConversion(temporary, options);
    result.held = waitUntilHeld(started);
    result.before = dir.entries();
    ::kill(started.pid, result.held ? number : SIGKILL);
    result.run = finishProgram(started);
    return result;
}

void noCoreDump()
{
    // SIGQUIT would otherwise leave a core file in the directory.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// The signal that the first commit of a run started by runDuringCommit sends to its own process.
int commitSignal = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): a forked child's

// Runs the driver on `args` in a child whose first commit, while it puts the
// target in place, gets the signal `number`, as if it came at that moment.
RunResult runDuringCommit(const TempDir& dir, int number, const std::vector<std::string>& args)
{
    RunOptions options;
    options.directory = dir.path().string();
    options.inChild = noCoreDump;
    options.timeLimit = 60;
    commitSignal = number;
    StartedProgram started = startChild(options, [&args] {
        duringCommit = [] { (void)std::raise(std::exchange(commitSignal, 0)); };
        removeTemporaryOnSignals();
        std::vector<std::string> copies{"DOD2IZU"};
        copies.insert(copies.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(copies.size() + 1);
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        Console console;
        Console errors;
        errors.lineFd = STDERR_FILENO;
        return runFlow(static_cast<int>(copies.size()), argv.data(), console, errors);
    });
    return finishProgram(started);
}

} // namespace

TEST(Signals, EndTheRunAndLeaveNoTemporaryFile)
{
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        int number;
        Temporary temporary;
    };
    std::vector<Case> cases;
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        cases.push_back({number, Temporary::unnamed});
        cases.push_back({number, Temporary::named});
    }
    for (const Case& c : cases) {
        TempDir dir;
        const std::string label = std::string(strsignal(c.number)) +
                                  (c.temporary == Temporary::named ? ", named temporary file" : "");
        writeFile(dir.file("song.VRN"), old);
        const Interrupted interrupted = interrupt(dir, c.temporary, c.number, noCoreDump);
        ASSERT_TRUE(interrupted.held) << label << ": " << interrupted.run.output;
        if (c.temporary == Temporary::named) {
            // The handler had a file to remove.
            ASSERT_EQ(interrupted.before.size(), 3u) << label;
            EXPECT_EQ(interrupted.before[0].rfind("DOD2IZU-", 0), 0u) << label;
        }
        EXPECT_EQ(interrupted.run.signal, c.number) << label;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << label;
        EXPECT_EQ(readFile(dir.file("song.VRN")), old) << label;
    }
}

TEST(Signals, KillLeavesNothingWhereFilesCanBeUnnamed)
{
    // Nothing can catch SIGKILL: only an unnamed temporary file is sure to go with the process.
    TempDir dir;
    if (!hasUnnamedTemporaries())
        GTEST_SKIP() << "the " << platformLayer() << " platform layer makes no unnamed files";
    if (!hasUnnamedFiles(dir))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed files";
    const Interrupted interrupted = interrupt(dir, Temporary::unnamed, SIGKILL, nullptr);
    ASSERT_TRUE(interrupted.held) << interrupted.run.output;
    EXPECT_EQ(interrupted.before, (Entries{"song.MOD"}));
    EXPECT_EQ(interrupted.run.signal, SIGKILL);
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD"}));
}

TEST(Signals, OneIgnoredFromTheStartStaysIgnored)
{
    // As under nohup: the hang-up passes and the conversion goes on to the end.
    TempDir dir;
    const Interrupted interrupted =
        interrupt(dir, Temporary::unnamed, SIGHUP, [] { (void)std::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(interrupted.held) << interrupted.run.output;
    EXPECT_EQ(interrupted.run.signal, 0);
    EXPECT_EQ(interrupted.run.status, 0) << interrupted.run.output;
    EXPECT_EQ(readFile(dir.file("song.VRN")).size(), kLongTargetSize);
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"}));
}

TEST(Signals, OneDuringTheCommitTakesEffectAfterIt)
{
    // The first module's target is put in place and its closing line written; then the run ends.
    const Bytes module = smallModule();
    const dod2izu::Result alone = dod2izu::convert(module);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (const bool oldTarget : {false, true}) {
            const std::string label = std::string(strsignal(number)) + (oldTarget ? ", replacing a file" : "");
            TempDir dir;
            writeFile(dir.file("first.MOD"), module);
            writeFile(dir.file("second.MOD"), module);
            if (oldTarget)
                writeFile(dir.file("first.VRN"), {'o', 'l', 'd'});
            const RunResult run = runDuringCommit(dir, number, {"-v", "first", "second"});
            EXPECT_EQ(run.signal, number) << label;
            EXPECT_EQ(run.output, "==> first <==\r\n" + alone.console) << label;
            EXPECT_EQ(run.errors.rfind("DOD2IZU: first.MOD: ", 0), 0U) << label << ": " << run.errors;
            EXPECT_TRUE(sameConversion(readFile(dir.file("first.VRN")), alone.module)) << label;
            EXPECT_EQ(dir.entries(), (Entries{"first.MOD", "first.VRN", "second.MOD"})) << label;
        }
    }
}
