#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>

#include "driver/run_flow.h"

int main(int argc, char** argv)
{
    // A file-size limit should end in "Error writing VRN file.", not a killed process.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // Without the user's locale the codeset stays ASCII and the banner uses 0xC4.
    (void)std::setlocale(LC_CTYPE, "");
    Console console;
    console.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    Console errors;
    errors.out = stderr;
    return runFlow(argc, argv, console, errors);
}
