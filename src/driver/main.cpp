#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include "driver/run_flow.h"
#include "driver/target_file.h"

using dod2izu::Console;

// A closed standard stream is opened on /dev/null, so that neither the source
// nor the target can take its number and receive the console text. It is
// opened for reading only: a write to it fails as on the closed stream, so a
// module for a closed standard output is a write error, not thrown away.
static bool fillStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, as those below it are open.
        if (::open("/dev/null", O_RDONLY) != fd)
            return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (!fillStandardStreams())
        return 1;
    // A file-size limit should end in "Error writing VRN file.", not a killed process.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // A console that cannot take the text stops nothing: a closed pipe neither.
    (void)std::signal(SIGPIPE, SIG_IGN);
    dod2izu::removeTemporaryOnSignals();
    // Without the user's locale the codeset stays ASCII and the banner uses 0xC4.
    (void)std::setlocale(LC_CTYPE, "");
    Console console;
    console.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    Console errors;
    errors.lineFd = STDERR_FILENO;
    errors.utf8 = console.utf8;
    return dod2izu::runFlow(argc, argv, console, errors);
}
