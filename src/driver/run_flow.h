// The command line and the run flow: names, files, stages, outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace dod2izu {

struct ByteSource;
struct ConversionState;
struct TargetFile;

enum class ModuleOutcome : std::uint8_t { converted, skipped, failed };

// The argument up to the first dot of its file-name part; the directory part is kept whole.
std::string baseName(std::string_view argument);
// The source module for a base name: base + ".MOD", else base + ".mod", else the
// lowest other letter case of "mod". Empty if there is none. Only a regular
// file counts: any other name is passed over as if it were absent.
std::string findSourcePath(const std::string& base);
// Opens a source found by name into `source`; false, with nothing open, unless
// what the name leads to now is a regular file. The open never waits, so a
// name that has become a FIFO or a device meanwhile cannot hold the run up.
bool openSource(ByteSource& source, const std::string& path);

// The files a module argument names.
struct ModuleFiles {
    std::string source;                // empty: there is none
    std::string target;
};

// The source for an argument and its target, beside it or, when
// `targetDirectory` is not empty, in that directory: "mod.<name>" reads that
// file and writes <name>.VRN; otherwise the base name's source, else the
// argument itself if it is a regular file, and <base name>.VRN.
ModuleFiles findModuleFiles(std::string_view argument, const std::string& targetDirectory);
void writeBanner(Console& console);
// Runs the stages on the open files; the target is put in place on success and
// thrown away on failure, or skipped when no-clobber finds its name taken by
// then. The outcome is also on the console.
ModuleOutcome convertModule(ConversionState& state, TargetFile& target);
// Runs the program for its command line and returns the exit status. The
// report of what was lost (-v) and the failures of a quiet run go to `errors`.
// As with getopt_long, the names in argv are moved after the options.
int runFlow(int argc, char** argv, Console& console, Console& errors);

} // namespace dod2izu
