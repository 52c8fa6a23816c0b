// The command line and the run flow: names, files, stages, outcome.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "convert/stage_runner.h"

namespace dod2izu {

struct ByteSource;
struct TargetFile;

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
// Puts a converted target in place, or throws a failed one away, and closes the
// module's console with how it ended: a write error, or a skip when no-clobber
// finds the target's name taken by then, may still change the outcome.
void finishModule(TargetFile& target, ByteSink& sink, Console& console, ConversionResult& result);
// Converts the open source into the created target, then finishes the module.
ConversionResult convertModule(ByteSource& source, ByteSink& sink, TargetFile& target, Console& console,
                               const ConversionOptions& options);
// Runs the program for its command line and returns the exit status. The
// report of what was lost (-v) and the failures of a quiet run go to `errors`.
// As with getopt_long, the names in argv are moved after the options.
int runFlow(int argc, char** argv, Console& console, Console& errors);

} // namespace dod2izu
