// Runs one command with its output sent to /dev/null and prints
// "<wall time in ns> <peak resident memory in KiB> <exit status>":
//   measure <command> [arguments...]
// The peak memory is the child's own, from wait4(). Linux counts the forked
// copy of this process into it too, so this program is kept small (its floor
// is what `measure true` shows).
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure <command> [arguments...]\n");
        return 2;
    }
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull < 0) {
        std::perror("/dev/null");
        return 2;
    }
    timespec start{};
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%lld %ld %d\n", nanoseconds(end) - nanoseconds(start), usage.ru_maxrss, exitStatus);
    return 0;
}
