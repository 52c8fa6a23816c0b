// What a module argument names: the base name, the source found for it, the
// target beside it or in the target directory, and the one rule of what may
// be a source.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/file_identity.h"
#include "driver/platform.h"

namespace dod2izu {

struct ByteSource;

// "-" as a module name is standard input, and as the output standard output;
// a file of that name is "./-".
bool isStandardStream(std::string_view name);

// Whether a character splits a path: "/", and on Windows "\\" too.
bool isPathSeparator(char c);
// Where the file-name part of a path starts: after its last separator, if any.
std::size_t fileNameStart(std::string_view path);
// The directory and a name below it, with a separator between them unless
// the directory ends in one.
std::string joined(const std::string& directory, std::string_view name);
// The directory part of a path, "." when it has none.
std::string directoryOf(std::string_view path);

// The one rule of what is a source, for the lookup by name and for the file
// opened alike: a regular file. A FIFO or a device could hold the run up on
// its open or its first read, and a directory holds no module.
bool isSourceFile(const FileStatus& info);
// Whether the path, through symlinks, leads to a file that may be a source.
bool namesSourceFile(const std::string& path);

// A file name that ends in a dot and any letter case of "mod".
bool hasModExtension(std::string_view fileName);
// "mod.<name>", in any letter case, as collections from the Amiga name their modules.
bool isAmigaName(std::string_view fileName);

// The argument up to the first dot of its file-name part; the directory part is kept whole.
std::string baseName(std::string_view argument);

// Of a directory, the names that end in a dot and a letter case of "mod", sorted.
using DirectoryListing = std::vector<std::string>;
// The listings that the lookups of a run keep, by the directory's device and
// inode, so that a directory of many modules is not read again for each.
using DirectoryListings = std::map<FileIdentity, DirectoryListing>;

// The source module for a base name: base + ".MOD", else base + ".mod", else the
// lowest other letter case of "mod", from the directory's listing as kept in
// `listings` (a name not found there is looked for in one fresh listing, which
// replaces it). Empty if there is none. Only a source file counts: any other
// name is passed over as if it were absent.
std::string findSourcePath(const std::string& base, DirectoryListings& listings);
// Opens a source found by name into `source`; false, with nothing open, unless
// what the name leads to now is a source file, and `errorNumber` the
// system's reason (EISDIR for a directory, 0 for a FIFO or a device, which
// have none). The open never waits, so a name that has become a FIFO or a
// device meanwhile cannot hold the run up. The source "-" is standard input,
// whatever it is: a pipe as much as a file, and of no known size.
bool openSource(ByteSource& source, const std::string& path, int& errorNumber);

// The files a module argument names.
struct ModuleFiles {
    std::string sourcePath;            // empty: there is none; "-": standard input
    std::string targetPath;            // "-": standard output
    bool toStandardOutput = false;     // the module goes to standard output, and to no file
    // No source: the system's reason against the name as given, or against
    // the first candidate of the lookup that stands there (ENOENT where none
    // does; 0 where the system has none, as for a FIFO).
    int errorNumber = 0;
};

// The files of a source file read as it is named, with its target beside it
// or in `targetDirectory`: "mod.<name>" writes <name>.VRN, up to the first
// dot of <name>; any other writes its name up to its last dot, plus ".VRN".
ModuleFiles sourceFileFiles(std::string_view path, const std::string& targetDirectory);
// The source for an argument and its target, beside it or, when
// `targetDirectory` is not empty, in that directory. An argument whose
// file-name part has a dot and that is a source file is read as it is
// (sourceFileFiles); otherwise the base name's source is looked up, else a
// source file of the argument is read, and the target is <base name>.VRN.
// The argument "-" is standard input, without a lookup, and its target
// standard output. An `output` is the target as it stands, whatever the
// source. The lookup keeps its listings in `listings`.
ModuleFiles findModuleFiles(std::string_view argument, const std::string& targetDirectory,
                            const std::optional<std::string>& output, DirectoryListings& listings);
// Whether a module's target is standard output: -o's "-", or without -o the argument "-".
bool targetIsStandardOutput(std::string_view argument, const std::optional<std::string>& output);
// Whether anything stands at a target's name, a dangling link too: it would be replaced.
bool targetNameTaken(const std::string& path);

} // namespace dod2izu
