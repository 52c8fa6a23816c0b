// What the driver asks of the system it runs on: the process's start, the
// files it looks at, lists and opens, and the target's temporary file and its
// placement. Three builds give it: Linux's (platform_linux.cpp, with
// platform_unix.cpp: unnamed temporary files, linked through /proc, and a
// rename that can refuse to replace), any other POSIX system's
// (platform_posix.cpp, with platform_unix.cpp: a named temporary file, and
// link + unlink for a rename that must not replace) and Windows'
// (platform_windows*.cpp: wide names, MoveFileExW, the console's Ctrl-C);
// the last two share platform_named.cpp, as their files always have a name.
// Names are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/file_identity.h"

namespace dod2izu {

struct TargetFile;

// Paths are split at these: "/" on POSIX systems, "/" and "\\" on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "/\\";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// The standard streams' descriptors, the same on every system.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The layer built in: "linux", "posix" or "windows".
const char* platformLayer();

// --- The process

// Before the run: closed standard streams opened on a null device, the
// signals that must not end it ignored, a temporary file removed by those
// that end it, the user's locale, the console's mode. False if the process
// cannot run.
bool prepareProcess();
// Whether the console takes UTF-8: the locale's codeset, or on Windows the
// console put in UTF-8.
bool consoleTakesUtf8();
// Whether a descriptor is a terminal (a console on Windows).
bool isTerminal(int fd);
// Whether the process's temporary files have no name while being written
// (Linux's O_TMPFILE where /proc is mounted), so that nothing a signal ends
// can leave one behind.
bool hasUnnamedTemporaries();

// --- Files, as the lookup and the walk see them

enum class FileKind : std::uint8_t { missing, regular, directory, fifo, characterDevice, symlink, other };

struct FileStatus {
    FileKind kind = FileKind::missing;
    FileIdentity identity;
};

// What a path leads to, through symlinks unless `followLinks` is false. False,
// with errno, if it cannot be looked at.
bool fileStatus(const std::string& path, FileStatus& status, bool followLinks = true);

// A directory's entry: its name, and its kind where the directory tells it
// without a look at the file (symlink for a link, whatever it leads to);
// missing where it does not.
struct DirectoryEntry {
    std::string name;
    FileKind kind = FileKind::missing;
};
// Calls `visit` for each entry of a directory, "." and ".." left out, in the
// directory's order (it may take the entry's name), and gives the
// directory's identity where `identity` is not null. False, with the
// system's reason, if it cannot be read whole.
bool readDirectory(const std::string& path, const std::function<void(DirectoryEntry&)>& visit,
                   FileIdentity* identity, int& errorNumber);

// A source file opened to be read: an open that never waits (on a FIFO's
// writer), then what was opened checked to be a regular file. -1 if not, with
// the system's reason (EISDIR for a directory, 0 for a FIFO or a device).
int openSourceFile(const std::string& path, int& errorNumber);
// A copy of standard input's descriptor, not inherited by child processes; -1, with errno.
int duplicateStandardInput();
// Whether standard output is the regular file that `sourceFd` reads.
bool standardOutputIsSource(int sourceFd);
// Makes one directory, mode 0777 less the umask; true if it stands there already.
bool makeDirectory(const std::string& path);
// Whether a directory that exists may have files made in it; false, with errno.
bool mayCreateIn(const std::string& directory);
// The longest file name the directory's file system holds; -1 where no limit is known.
long longestNameIn(const std::string& directory);

// --- The target

// Whether a target's path leads to something that is written into where it
// stands (a FIFO, a character device), as cp writes into it.
bool leadsToNode(const std::string& path);
// Opens such a node to be written into: blocking, creating nothing. False,
// with target.errorNumber or target.terminal, where it may not be written or
// is a terminal; a checkOnly target only checks.
bool openNode(TargetFile& target, const std::string& path);
// Whether the path leads to a terminal, told without acting on it where the
// system allows.
bool namesTerminal(const std::string& path);
// The checks of a target's path before anything is made for it, which a
// dry run does alone: `resolved` is what symlinks lead to. On success the
// target's directory is open in `target` and its place known.
struct TargetCheck {
    bool passed = false;
    bool exists = false;               // a file stands at the name: it is replaced
    std::uint32_t mode = 0;            // that file's permissions, owner and group, which the new one keeps
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};
TargetCheck checkTargetPath(TargetFile& target, const std::string& resolved, int sourceFd);
void closeTargetDirectory(TargetFile& target);

// The temporary file beside the target, as a descriptor to be written: an
// unnamed one where the system has them and the target allows, else a new
// name, drawn at random, whose removal a signal carries out (with the
// signals held while it is taken). -1 with errno if none can be made.
int openTemporary(TargetFile& target, const TargetCheck& check, bool& unnamed);
// Called with the signals held. An unnamed file takes the target's name,
// failing where a name stands; or a name of its own beside it.
bool linkUnnamed(const TargetFile& target, int fd);
bool nameUnnamed(TargetFile& target, int fd);
// Called with the signals held, after the temporary file is closed: it takes
// the target's name, replacing what stands there; or only where none stands
// (false, with EEXIST, where one does).
bool renameOnto(const TargetFile& target);
bool renameWithoutReplacing(const TargetFile& target);
// Removes a name in the target's directory.
void removeInDirectory(const TargetFile& target, const std::string& name);

// --- Signals, or Windows' console events, while a target is put in place

// Holds the signals that end the process back, or releases them; holds nest.
void holdSignals();
void releaseSignals();
// Called holding the signals once: releases them, unless one has come,
// which then stays held until releaseDeferredSignals.
void releaseOrDeferSignals();
// A signal held since a commit takes effect now, once the module is finished.
void releaseDeferredSignals();
// Called with the signals held: the temporary file's name that a signal
// removes before it ends the process, and no name any more.
void armRemoval(const TargetFile& target, const std::string& name);
void disarmRemoval();
// From now on the signals that end the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT; Ctrl-C, Ctrl-Break and the console's closing on Windows) remove
// an armed temporary file before they end it as they would have.
void removeTemporaryOnSignals();

// Random bytes for a temporary name; the clock's where the system has none.
void randomBytes(std::uint8_t* into, std::size_t count);

} // namespace dod2izu
