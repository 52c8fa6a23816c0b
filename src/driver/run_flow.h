// The run: each module's files found, converted and put in place, the
// outcome on the console, the tally, and the exit status.
#pragma once

#include "console/console.h"
#include "convert/stage_runner.h"
#include "driver/module_end.h"
#include "io/byte_io.h"

namespace dod2izu {

struct TargetFile;

// Puts a converted target in place, or throws a failed one away, and closes the
// module's console with how it ended: a write error, or a skip when no-clobber
// finds the target's name taken by then, may still change the outcome.
ModuleEnd finishModule(TargetFile& target, ByteSink& sink, Console& console, const ConversionResult& result);
// Converts the open source into the created target, then finishes the module.
ModuleEnd convertModule(ByteSource& source, ByteSink& sink, TargetFile& target, Console& console,
                        const ConversionOptions& options);
// Runs the program for its command line and returns the exit status. The
// report of what was lost (-v) and the failures of a quiet run go to `errors`.
// As with getopt_long, the names in argv are moved after the options.
int runFlow(int argc, char** argv, Console& console, Console& errors);
// The tool: the process prepared for the run (platform.h), then the run on
// standard output and standard error. The arguments are UTF-8 on every system.
int runTool(int argc, char** argv);

} // namespace dod2izu
