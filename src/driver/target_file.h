// The target is written to a temporary file beside it and put at its path
// only when the conversion has succeeded, so a failed run never leaves a
// damaged or empty file where a good one stood. A FIFO or a character device
// at its path is written into instead, and standard output's target is
// written out: both once the conversion has succeeded.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "driver/file_identity.h"
#include "driver/platform.h"
#include "io/byte_io.h"

namespace dod2izu {

// Where a target's path leads once symlinks are followed: its directory and
// its name there.
struct TargetPlace {
    FileIdentity directory;
    std::string name;
};

inline bool operator<(const TargetPlace& a, const TargetPlace& b)
{
    return std::tie(a.directory, a.name) < std::tie(b.directory, b.name);
}

// What the run asks of a target, set before createTarget.
struct TargetOptions {
    // Standard output: the target is built in memory, as its header is
    // completed last, and written out when it is committed.
    bool standardOutput = false;
    // A dry run's: checked as if it were to be written, then written nowhere.
    bool checkOnly = false;
    // -n: put in place only by a step that fails where a name stands, never by replacing it.
    bool noClobber = false;
    // -r: the target's missing directories are made, each mode 0777 less the
    // umask; a checkOnly target makes none, but checks that they could be made.
    bool makeDirectories = false;
    // Tests turn it off to try the named temporary file of file systems without unnamed ones.
    bool unnamedAllowed = true;
};

// How a finished target is put at its path, as createTarget found it.
enum class Placement : std::uint8_t {
    none,                              // none yet; a dry run's file, which it only checks, keeps none
    writeOut,                          // standard output's: the bytes written out whole
    writeInto,                         // a FIFO or a character device at the path: the bytes written into it
    linkNew,                           // an unnamed file, linked to a name where none stood (any under -n)
    nameThenRename,                    // an unnamed file that replaces a file: named beside it, then renamed onto it
    rename,                            // a named temporary file, renamed onto the name
    renameNoReplace,                   // -n's named temporary file, renamed only where no name stands
};

struct TargetFile {
    TargetOptions options;
    Placement placement = Placement::none;
    std::string directoryPath;         // the directory the target is put into
    int directory = -1;                // that directory, open, on POSIX systems
    std::string fileName;              // the target's name in that directory
    std::string temporaryName;         // the temporary file's name there; empty while it has none
    int node = -1;                     // the FIFO or character device opened to be written into
    bool terminal = false;             // the node that createTarget refused is a terminal
    // Why createTarget or commitTarget failed: the system's reason, 0 where
    // it has none (a terminal, the source itself, a socket).
    int errorNumber = 0;
    std::vector<std::uint8_t> bytes;   // standard output's target, or a node's
    TargetPlace place;                 // where the checks found the target's path to lead
    FileIdentity made;                 // the new file, when one is made: what the target becomes once in place
};

// A file that a run has put in place: by its identity, and where it was put,
// its place folded into 64 bits. Once it is gone, another process's file may
// be given its inode, but not at its place as well (24 bytes a module).
struct WrittenFile {
    FileIdentity file;
    std::uint64_t place = 0;
};

// By file, then place.
inline bool operator<(const WrittenFile& a, const WrittenFile& b)
{
    return std::tie(a.file, a.place) < std::tie(b.file, b.place);
}

// The targets that a run has written, so that a later path that leads to one,
// however it is spelt, is known: the files put in place, and for a dry run,
// which puts none in place, where their paths led.
struct WrittenTargets {
    std::vector<WrittenFile> files;    // sorted
    std::set<TargetPlace> places;
};

// How committing a target went: under noClobber a file may have come to its name meanwhile.
enum class Commit : std::uint8_t { done, exists, failed };

// Opens the temporary file into `sink`, a file sink, and chooses the
// target's placement. False if the target's path cannot be written (a
// directory, a socket or a block device, a missing or unwritable directory, a
// read-only file, a file that a sticky directory keeps from being replaced, a
// symlink that leads to none of what may be written, the source itself, a
// name longer than the directory's file system holds). A symlinked target is
// what it leads to. A FIFO or a character device is opened to be written
// into, and `sink` is a memory sink, as for standard output (refused only
// where that is the source file); a terminal is refused, and marked so. A
// target that is checkOnly makes and opens no file: `sink` goes nowhere. A
// failure leaves its reason in errorNumber.
bool createTarget(TargetFile& target, const std::string& path, ByteSink& sink, int sourceFd = -1);
// Closes `sink` and puts the target at its path as its placement says: a new
// unnamed file is linked there, anything else renamed onto it (a checkOnly
// target is only finished); standard output's target, or a node's, is
// written out whole. Under noClobber a name that stands there by then is left
// alone: the file is thrown away and the answer is exists. Anything but done
// leaves no file behind; failed leaves its reason in errorNumber.
// The signals are held while a file is put in place; one that comes then is
// held on after it, until releaseDeferredSignals (platform.h).
Commit commitTarget(TargetFile& target, ByteSink& sink);
// Tests set it: called while a file is put in place, with the signals held.
extern void (*duringCommit)(); // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
// Closes `sink` and removes its file; the target's path is left as it was.
void discardTarget(TargetFile& target, ByteSink& sink);
// Remembers a target that was committed (or, checkOnly, would have been).
void rememberTarget(WrittenTargets& written, const TargetFile& target);
// Whether the path leads to a target that this run has written.
bool writtenBefore(const WrittenTargets& written, const std::string& path);

} // namespace dod2izu
