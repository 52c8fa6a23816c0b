// Running the built program and the driver, for the tests that need them:
// POSIX systems only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "driver/run_flow.h"
#include "engine_support.h"

// The user that the tests run the program as when they run as root, so that
// the permission checks root passes over apply (65534: "nobody").
constexpr int kUnprivilegedUser = 65534;

struct RunOptions {
    std::string directory;             // working directory; empty: the current one
    std::string locale = "C";          // LC_ALL
    long fileSizeLimit = -1;           // RLIMIT_FSIZE in bytes; -1: none
    int user = -1;                     // user and group id to run as (needs root); -1: this process's
    unsigned timeLimit = 0;            // seconds until SIGALRM ends the child, so a hang fails; 0: none
    // Standard output a pipe of one page: once it is full and nothing reads it, the child stops at its next line.
    bool smallOutputPipe = false;
    // The child's last set-up before the program starts, such as closing its streams.
    std::function<void()> inChild{};
};

// A child whose standard output comes to `output` and whose standard error
// goes to an unlinked file, so that neither stream can hold up the other.
struct StartedProgram {
    pid_t pid = -1;
    int output = -1;
    std::FILE* errors = nullptr;
    std::string read;                  // the output read so far
};

// Forks a child that, set up as `options` say, runs `body` and exits with its result.
inline StartedProgram startChild(const RunOptions& options, const std::function<int()>& body)
{
    StartedProgram started;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0 || (options.smallOutputPipe && ::fcntl(pipeFds[1], F_SETPIPE_SZ, 1) < 0))
        return started;
    started.errors = std::tmpfile();
    if (started.errors == nullptr)
        return started;
    std::fflush(nullptr);              // or the child writes this process's buffered text again
    started.pid = ::fork();
    if (started.pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(::fileno(started.errors), 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (options.user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.user)) != 0 ||
                                  ::setuid(static_cast<uid_t>(options.user)) != 0))
            ::_exit(126);
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            ::_exit(127);
        ::setenv("LC_ALL", options.locale.c_str(), 1);
        // Whatever date a build around the tests asks for, the program's runs take today's unless a test sets one.
        ::unsetenv("SOURCE_DATE_EPOCH");
        if (options.timeLimit > 0)
            ::alarm(options.timeLimit);
        if (options.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.inChild)
            options.inChild();
        ::_exit(body());
    }
    ::close(pipeFds[1]);
    started.output = pipeFds[0];
    return started;
}

// Starts the built DOD2IZU with `args`, its standard output piped to this process.
inline StartedProgram startProgram(const std::vector<std::string>& args, const RunOptions& options = {})
{
    return startChild(options, [&args] {
        std::vector<char*> argv;
        std::string binary = DOD2IZU_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        return 127;
    });
}

// Reads the child's output until it holds `text`, or with no text until it
// ends. False if it ended before `text` came.
inline bool readOutput(StartedProgram& started, const std::string& text = {})
{
    char buffer[4096];
    while (text.empty() || started.read.find(text) == std::string::npos) {
        const ssize_t got = ::read(started.output, buffer, sizeof buffer);
        if (got <= 0)
            return text.empty();
        started.read.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Waits, reading nothing, until the small output pipe of a child is within a
// line of full: from then on the child stops before it has written one more
// line, until its output is read. So a child whose console has more than that
// to print before some step is held before it. False if the child ended first.
inline bool waitUntilHeld(const StartedProgram& started)
{
    constexpr int kLongestLine = 128;
    const int capacity = ::fcntl(started.output, F_GETPIPE_SZ);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        int queued = 0;
        if (capacity < 0 || ::ioctl(started.output, FIONREAD, &queued) != 0)
            return false;
        if (queued >= capacity - kLongestLine)
            return true;
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == started.pid)
            return false;
        const timespec pause{0, 5000000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// Reads the rest of the child's output and waits for it to end.
inline RunResult finishProgram(StartedProgram& started)
{
    RunResult result;
    if (started.pid < 0)
        return result;
    readOutput(started);
    ::close(started.output);
    result.output = started.read;
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::rewind(started.errors);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, started.errors)) > 0)
        result.errors.append(buffer, got);
    std::fclose(started.errors);
    return result;
}

// Runs the built DOD2IZU with `args`, capturing standard output and standard error.
inline RunResult runProgram(const std::vector<std::string>& args, const RunOptions& options = {})
{
    StartedProgram started = startProgram(args, options);
    return finishProgram(started);
}

// Runs the conversion in this process, with the console captured.
inline RunResult runInProcess(const std::vector<std::string>& args)
{
    std::vector<std::string> copies = args;
    std::vector<char*> argv{};
    std::string program = "DOD2IZU";
    argv.push_back(program.data());
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    RunResult result;
    Console console;
    console.capture = &result.output;
    Console errors;
    errors.capture = &result.errors;
    result.status = runFlow(static_cast<int>(argv.size()), argv.data(), console, errors);
    return result;
}

// In this process, through the library call from memory into memory; or the
// built program on a song.MOD in a fresh temporary directory.
enum class Runner { inProcess, program };

// Converts `mod` the one way or the other.
inline Converted convert(const std::vector<std::uint8_t>& mod, Runner runner)
{
    if (runner == Runner::inProcess)
        return convert(mod);
    Converted result;
    TempDir dir;
    writeFile(dir.file("song.MOD"), mod);
    result.run = runProgram({"song"}, RunOptions{dir.path().string()});
    result.vrn = readFile(dir.file("song.VRN"));
    return result;
}

// Converts `mod` as song.MOD in a fresh temporary directory, in this process,
// with `options` before the name; `sourcePath` gets the source's path.
inline Converted convertWith(const std::vector<std::string>& options, const std::vector<std::uint8_t>& mod,
                             std::string* sourcePath = nullptr)
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), mod);
    if (sourcePath != nullptr)
        *sourcePath = dir.file("song.MOD");
    std::vector<std::string> args = options;
    args.push_back(dir.file("song"));
    Converted result;
    result.run = runInProcess(args);
    result.vrn = readFile(dir.file("song.VRN"));
    return result;
}
