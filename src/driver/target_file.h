// The target is written to a temporary file beside it and put at its path
// only when the conversion has succeeded, so a failed run never leaves a
// damaged or empty file where a good one stood.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_io.h"

namespace dod2izu {

struct TargetFile {
    int directory = -1;                // the directory the target is renamed into
    std::string fileName;              // the target's name in that directory
    std::string temporaryName;         // the temporary file's name there; empty while it has none
    bool unnamed = false;              // the temporary file gets a name only when it is committed
    bool replaces = false;             // a file stood at the target's name when it was checked
    // Tests turn it off to try the named temporary file of file systems without unnamed ones.
    bool unnamedAllowed = true;
    // A dry run's: checked as if it were to be written, then written nowhere.
    bool checkOnly = false;
    // -n: put in place only by a step that fails where a name stands, never by replacing it.
    bool noClobber = false;
};

// How committing a target went: under noClobber a file may have come to its name meanwhile.
enum class Commit : std::uint8_t { done, exists, failed };

// Opens the temporary file into `file`, a file sink. False if the target's path cannot be
// written (a directory, a missing or unwritable directory, a read-only file,
// a file that a sticky directory keeps from being replaced, a symlink that
// leads to no regular file, the source itself, a name longer than the
// directory's file system holds). A symlinked target is the
// file it leads to. A target that is checkOnly makes no file: `file` goes nowhere.
bool createTarget(TargetFile& target, const std::string& path, ByteSink& file, int sourceFd = -1);
// Closes `file` and puts it at the target's path: a new unnamed file is linked
// there, anything else renamed onto it (a checkOnly target is only finished).
// Under noClobber a name that stands there by then is left alone: the file is
// thrown away and the answer is exists. Anything but done leaves no file behind.
Commit commitTarget(TargetFile& target, ByteSink& file);
// Closes `file` and removes it; the target's path is left as it was.
void discardTarget(TargetFile& target, ByteSink& file);
// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT remove a temporary file
// that has a name before they end the process as they would have.
void removeTemporaryOnSignals();

} // namespace dod2izu
