// The target named on the command line (-o FILE), standard output as the
// target (-o -) and standard input as the source (the module name "-").
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A module with something to report, long enough to fill several blocks of a read.
Bytes reportedModule()
{
    ModuleBuilder module;
    module.order(0, 9);
    module.cell(0, 0, 0, 428, 0).cell(0, 1, 0, 428, 1).cell(3, 5, 2, 428, 1, 0xF, 0x80);
    module.sample(1).data = rampData(100000);
    module.sample(1).finetune = 3;
    return module.bytes();
}

struct FileRun {
    std::string output;
    std::string errors;
    Bytes target;
};

// What the run on song.MOD as a file prints and writes, with `options` before the name.
FileRun convertFile(const Bytes& module, const std::vector<std::string>& options = {})
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), module);
    std::vector<std::string> args = options;
    args.emplace_back("song");
    RunOptions run;
    run.directory = dir.path().string();
    const RunResult result = runProgram(args, run);
    EXPECT_EQ(result.status, 0) << result.output;
    return {result.output, result.errors, readFile(dir.file("song.VRN"))};
}

// The child's standard input: a pipe that a process of its own fills in
// pieces of odd sizes with pauses between, so that reads come up short.
std::function<void()> inputPiped(const Bytes& bytes)
{
    // The bytes are captured by value, so the function can outlive the caller's vector. A fork in
    // the child becomes the writer; the child itself puts the read end on descriptor 0 and closes
    // its copy of the write end, without which the program would never see the end of its input.
    return [bytes] {
        int fds[2];
        if (::pipe(fds) != 0)
            std::_Exit(125);
        // The writer drops the read end, so that a write fails once the program stops reading
        // rather than blocking for good. It drops standard output because a second holder would
        // keep that stream open after the program has ended.
        if (::fork() == 0) {
            ::close(fds[0]);
            ::close(1);
            // One round is 75098 bytes. The piece of 70001 is larger than a Linux pipe holds by
            // default (65536), so its write waits until the reader has taken some.
            constexpr std::size_t kPieces[] = {1, 3, 1000, 4093, 70001};
            std::size_t at = 0;
            for (std::size_t i = 0; at < bytes.size(); ++i) {
                // The sizes repeat in turn and the last piece is cut to what is left: 10 bytes go
                // out as 1, 3 and then min(1000, 6) = 6.
                const std::size_t piece = std::min(kPieces[i % std::size(kPieces)], bytes.size() - at);
                if (::write(fds[1], bytes.data() + at, piece) != static_cast<ssize_t>(piece))
                    std::_Exit(1);
                at += piece;
                const timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            // _Exit skips the exit handlers and does not flush stdio buffers copied by fork, whose
            // content could otherwise be printed twice.
            std::_Exit(0);
        }
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
    };
}

// The child's standard output: a terminal.
void outputToTerminal()
{
    // The master is left open: with its last descriptor gone the terminal hangs up and stops
    // behaving as one. O_NOCTTY keeps it from becoming the controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must come before the terminal side is opened. Status 125 differs from
    // the 0, 1 and 2 that the tests expect, so a failed set-up is not taken for the program's
    // answer.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        std::_Exit(125);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0)
        std::_Exit(125);
    ::dup2(terminal, 1);
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, std::function<void()> setUp = {})
{
    RunOptions options;
    options.directory = dir.path().string();
    options.timeLimit = 60;            // a run that hangs fails
    options.inChild = std::move(setUp);
    return runProgram(args, options);
}

// A run whose child is set up so (its standard input or output), and what it prints on standard error.
struct StreamCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> setUp;
    std::string errors;
};

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(StandardStreams, ModuleBytesAsTheFileConversionWritesThem)
{
    const Bytes module = reportedModule();
    // -v adds a report on standard error. The next check makes sure there is one, or the -v cases
    // below would compare without it.
    const FileRun file = convertFile(module, {"-v"});
    ASSERT_FALSE(file.errors.empty());
    TempDir dir;
    writeFile(dir.file("song.MOD"), module);
    const std::string source = dir.file("song.MOD");
    // The console goes to standard error as it is, before the report.
    const std::string consoleAndReport = file.output + file.errors;
    // With -v the expected text is the console and then the report, with "-" as the source's name
    // when it comes from standard input. Without -v it is the console alone, and with -q nothing.
    // After "--", which ends the options, "-" still means standard input.
    const StreamCase cases[] = {
        {"- from a file", {"-v", "-"}, inputFrom(source), replaced(consoleAndReport, "song.MOD", "-")},
        {"- from a pipe", {"-v", "-"}, inputPiped(module), replaced(consoleAndReport, "song.MOD", "-")},
        {"- after --", {"--", "-"}, inputFrom(source), file.output},
        {"-n has no effect", {"-n", "-"}, inputFrom(source), file.output},
        {"-o - with a name", {"-v", "-o", "-", "song"}, {}, consoleAndReport},
        {"--output=- from a pipe", {"--output=-", "-"}, inputPiped(module), file.output},
        {"quiet", {"-q", "-o", "-", "song"}, {}, ""},
    };
    // -n finds a file at the name that standard output does not replace.
    writeFile(dir.file("-"), {'o', 'l', 'd'});
    for (const StreamCase& c : cases) {
        const RunResult run = runIn(dir, c.args, c.setUp);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.errors;
        EXPECT_TRUE(sameConversion(Bytes(run.output.begin(), run.output.end()), file.target)) << c.what;
        EXPECT_EQ(run.errors, c.errors) << c.what;
        EXPECT_EQ(dir.entries(), (Entries{"-", "song.MOD"})) << c.what;
    }
}

// A dry run prints the console text of a real conversion, taken here from a plain run, on standard
// error; standard output stays empty even with -o -.
TEST(StandardStreams, DryRunConvertsIntoNowhere)
{
    const Bytes module = reportedModule();
    const FileRun file = convertFile(module);
    TempDir dir;
    writeFile(dir.file("song.MOD"), module);
    for (const auto& args : {std::vector<std::string>{"--dry-run", "-"}, {"--dry-run", "-o", "-", "song"}}) {
        const RunResult run = runIn(dir, args, inputFrom(dir.file("song.MOD")));
        EXPECT_EQ(run.status, 0) << args.back();
        EXPECT_EQ(run.output, "") << args.back();
        EXPECT_EQ(run.errors, file.output) << args.back();
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD"})) << args.back();
    }
}

TEST(StandardStreams, WithoutAModuleNameTheBannerGoesToStandardError)
{
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{"-o", "-"}, {"-q", "--output=-", ""}}) {
        const RunResult run = runIn(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, expectedBanner(false));
    }
}

// The target fails in three ways: /dev/full opens but has no space for a write, a pipe has lost
// its reader, and a closed descriptor takes nothing. Each has to end in status 1.
TEST(StandardStreams, WriteErrorOnStandardOutput)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), reportedModule());
    // The whole progress stands before the error in the expected text, so the failure is reported
    // after the conversion has run through.
    const std::string progress = progressOf(reportedModule());
    const StreamCase cases[] = {
        {"a full device", {"-o", "-", "song"}, [] { ::dup2(::open("/dev/full", O_WRONLY), 1); },
         progress + "\nError writing VRN file.\r\n"},
        {"a pipe closed early",
         {"-"},
         [] {
             int fds[2];
             if (::pipe(fds) == 0) {
                 ::close(fds[0]);
                 ::dup2(fds[1], 1);
             }
             const int source = ::open("song.MOD", O_RDONLY);
             ::dup2(source, 0);
         },
         progress + "\nError writing VRN file.\r\n"},
        {"quiet", {"-q", "-o", "-", "song"}, [] { ::dup2(::open("/dev/full", O_WRONLY), 1); },
         "DOD2IZU: song: -: Error writing VRN file. (No space left on device)\n"},
        // Closed at the start: the module has nowhere to go.
        {"standard output closed", {"-o", "-", "song"}, [] { ::close(1); }, progress + "\nError writing VRN file.\r\n"},
        {"- with standard output closed",
         {"-"},
         [] {
             // The input must be set up first: once closed, descriptor 1 would be the lowest free
             // one, and the open for the input would land on it.
             inputFrom("song.MOD")();
             ::close(1);
         },
         progress + "\nError writing VRN file.\r\n"},
    };
    for (const StreamCase& c : cases) {
        const RunResult run = runIn(dir, c.args, c.setUp);
        EXPECT_EQ(run.status, 1) << c.what;
        // No signal ended the run, so the broken pipe was met as a write error and not by dying of
        // SIGPIPE.
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.errors, c.errors) << c.what;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD"})) << c.what;
    }
}

TEST(StandardStreams, StandardOutputOnTheSourceIsRefused)
{
    const Bytes module = smallModule();
    // The hard link is the same file under another name, so comparing names would not find it.
    // None of the opens truncates, so the module is still whole when the program starts.
    const StreamCase cases[] = {
        {"-o - with 1<>", {"-o", "-", "song"}, [] { ::dup2(::open("song.MOD", O_RDWR), 1); }, ""},
        {"-o - with >>", {"-o", "-", "song"}, [] { ::dup2(::open("song.MOD", O_WRONLY | O_APPEND), 1); }, ""},
        {"- with >>",
         {"-"},
         [] {
             ::dup2(::open("song.MOD", O_RDONLY), 0);
             ::dup2(::open("song.MOD", O_WRONLY | O_APPEND), 1);
         },
         ""},
        {"another name of it", {"-o", "-", "song"}, [] { ::dup2(::open("link.MOD", O_RDWR), 1); }, ""},
        {"a dry run", {"--dry-run", "-o", "-", "song"}, [] { ::dup2(::open("song.MOD", O_RDWR), 1); }, ""},
    };
    for (const StreamCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), module);
        fs::create_hard_link(dir.file("song.MOD"), dir.file("link.MOD"));
        const RunResult run = runIn(dir, c.args, c.setUp);
        EXPECT_EQ(run.status, 1) << c.what;
        // No progress comes before the message: the refusal precedes the conversion.
        EXPECT_EQ(run.errors, "\r\nVRN file could not be created.\r\n") << c.what;
        EXPECT_EQ(readFile(dir.file("song.MOD")), module) << c.what;
        EXPECT_EQ(dir.entries(), (Entries{"link.MOD", "song.MOD"})) << c.what;
    }
}

TEST(StandardStreams, ATerminalTakesNoModule)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), smallModule());
    const std::string refused =
        "DOD2IZU: VRN data not written to a terminal\nTry 'DOD2IZU --help' for more information.\n";
    // The refusal comes with status 2, for a dry run and under -q as well.
    for (const auto& args : {std::vector<std::string>{"-"}, {"-o", "-", "song"}, {"--dry-run", "-q", "-"}}) {
        // Standard input is closed too, so the refusal cannot depend on reading a module from it.
        // It is closed last, or an open for the terminal would take number 0.
        const RunResult run = runIn(dir, args, [] {
            outputToTerminal();
            ::close(0);
        });
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.errors, refused) << args.back();
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD"})) << args.back();
    }
    // A file may be written while standard output is a terminal.
    const RunResult named = runIn(dir, {"-q", "-", "-o", "song.vrn"}, [&dir] {
        inputFrom(dir.file("song.MOD"))();
        outputToTerminal();
    });
    EXPECT_EQ(named.status, 0) << named.errors;
    EXPECT_EQ(readFile(dir.file("song.vrn")).size(), kSmallTargetSize);
}

TEST(StandardStreams, StandardInputIsWhatItHolds)
{
    TempDir dir;
    // Two files that "-" could be mistaken for, with different channel tags, so that the
    // recognition line tells which source was read.
    writeFile(dir.file("-"), smallModule("6CHN", 6));
    writeFile(dir.file("-.MOD"), smallModule("2CHN", 2));
    // Standard input however a file of the name "-" stands, or none.
    const RunResult empty = runIn(dir, {"-"}, inputFrom("/dev/null"));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.output, "");
    EXPECT_EQ(empty.errors, "Not an regonised MOD module.\r\n");
    // A FIFO, which a source found by name never is.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const std::string fifo = dir.file("fifo");
    const RunResult fromFifo = runIn(dir, {"-o", "fifo.VRN", "-"}, [fifo] {
        // Opening a FIFO for reading waits for a writer and the other way round, so the writer
        // needs a process of its own, started before inputFrom opens the read end.
        if (::fork() == 0) {
            const Bytes bytes = smallModule("8CHN", 8);
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::_Exit(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
        }
        inputFrom(fifo)();
    });
    EXPECT_EQ(fromFifo.status, 0) << fromFifo.output;
    EXPECT_EQ(fromFifo.output.rfind(recognitionLine("8CHN", 8), 0), 0U) << fromFifo.output;
    // The file "-" is "./-", found as names are: "-.MOD" before the argument itself.
    const RunResult named = runIn(dir, {"./-"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.output.rfind(recognitionLine("2CHN", 2), 0), 0U) << named.output;
    EXPECT_EQ(dir.entries(), (Entries{"-", "-.MOD", "-.VRN", "fifo", "fifo.VRN"}));
}

TEST(Output, TheTargetIsTheFileAsGiven)
{
    const Bytes module = reportedModule();
    const FileRun file = convertFile(module);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string target;            // empty: could not be created
    };
    // The path is used as it stands: no extension is added, and a missing directory is not made.
    // "-" alone is standard output, but "./-" is a file.
    const Case cases[] = {
        {"a name of any extension", {"-o", "out/my.song.vrn", "song"}, "out/my.song.vrn"},
        {"--output= after the name", {"song.mod", "--output=out/plain"}, "out/plain"},
        {"a file named -", {"-o", "./-", "song"}, "-"},
        {"from standard input", {"-", "-o", "out/piped.VRN"}, "out/piped.VRN"},
        {"a directory", {"-o", "out", "song"}, ""},
        {"a path that ends in /", {"-o", "out/", "song"}, ""},
        {"an empty path", {"-o", "", "song"}, ""},
        {"in no directory", {"-o", "none/song.VRN", "song"}, ""},
        {"the source itself", {"-o", "song.MOD", "song"}, ""},
        {"standard input's file itself", {"-o", "song.MOD", "-"}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("song.MOD"), module);
        fs::create_directory(dir.file("out"));
        const RunResult run = runIn(dir, c.args, inputFrom(dir.file("song.MOD")));
        Entries expected{"out", "song.MOD"};
        if (c.target.empty()) {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n") << c.what;
        } else {
            EXPECT_EQ(run.status, 0) << c.what;
            EXPECT_EQ(run.output, file.output) << c.what;
            EXPECT_TRUE(sameConversion(readFile(dir.file(c.target)), file.target)) << c.what;
            // The entries are compared in order, so the list is sorted again: "-" comes before
            // "out", and "out/plain" between "out" and "song.MOD".
            expected.push_back(c.target);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(treeEntries(dir.path()), expected) << c.what;
        // Counts most where the target is the source: the refusal has to come before anything
        // truncates it.
        EXPECT_EQ(readFile(dir.file("song.MOD")), module) << c.what;
    }
}

TEST(Output, NoClobberKeepsAnExistingFileAndOneMadeWhileItConverts)
{
    TempDir dir;
    const Bytes late = longModule();
    writeFile(dir.file("song.MOD"), late);
    const FileStamp old = placeOldTarget(dir.file("named.vrn"));
    const RunResult early = runIn(dir, {"-n", "-o", "named.vrn", "song"});
    EXPECT_EQ(early.status, 0);
    EXPECT_EQ(early.output, "\r\nVRN file exists, not replaced.\r\n");
    expectUnchanged(dir.file("named.vrn"), old);

    // The second target does not exist when the run starts. It is put there while the program is
    // held, so a check at the start cannot see it and one at the end must.
    StartedProgram started = startHeld(dir, {"-n", "--output", "later.vrn", "song"});
    ASSERT_TRUE(waitUntilHeld(started));
    const FileStamp appeared = placeOldTarget(dir.file("later.vrn"));
    const RunResult run = finishProgram(started);
    EXPECT_EQ(run.status, 0);
    // Full progress and then the skip message: the module was converted, and the result dropped
    // because the name was taken by then.
    EXPECT_EQ(run.output, progressOf(late) + kSkippedAtTheEnd);
    expectUnchanged(dir.file("later.vrn"), appeared);
    EXPECT_EQ(dir.entries(), (Entries{"later.vrn", "named.vrn", "song.MOD"}));
}

TEST(Output, ASymlinkedFileIsTheFileItLeadsTo)
{
    // First a link to a file that exists, which is replaced behind the link, then one to a missing
    // file, which is refused and not created.
    for (const bool dangling : {false, true}) {
        TempDir dir;
        fs::create_directory(dir.file("real"));
        writeFile(dir.file("song.MOD"), smallModule());
        const FileStamp old = placeOldTarget(dir.file("real/kept.vrn"));
        fs::create_symlink(dangling ? "real/gone.vrn" : "real/kept.vrn", dir.file("link"));
        const RunResult run = runIn(dir, {"-o", "link", "song"});
        if (dangling) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "\r\nVRN file could not be created.\r\n");
            expectUnchanged(dir.file("real/kept.vrn"), old);
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(readFile(dir.file("real/kept.vrn")).size(), kSmallTargetSize);
        }
        // The link itself has to survive; a rename onto its name would put a plain file there.
        EXPECT_EQ(fs::read_symlink(dir.file("link")).string(), dangling ? "real/gone.vrn" : "real/kept.vrn");
        EXPECT_EQ(treeEntries(dir.path()), (Entries{"link", "real", "real/kept.vrn", "song.MOD"})) << dangling;
    }
}
