// The walk of a whole tree (-r): the module files below a directory, in the
// order a user reads them, and the directories that could not be read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace dod2izu {

// What the walk meets: a module file, or a directory that cannot be read.
struct WalkStep {
    std::string path;                  // the directory given, joined with the path below it
    std::size_t below = 0;             // where in `path` the part below the directory given starts
    int unreadable = 0;                // a directory that cannot be read: the system's reason; 0 for a file
};

// Whether a path leads to a directory, through symlinks: -r walks it.
bool namesDirectory(const std::string& path);

// Walks the tree below `root` depth first, each directory's entries in byte
// order of their names, a subdirectory where its name falls, and calls
// `visit` for each module file (a regular file, or a symlink to one, whose
// name ends in ".mod" or begins with "mod.", in any letter case) and for each
// directory that cannot be read, which is left out. Symlinks to directories
// are not followed, so the walk ends however they loop. It holds one
// directory's names at a time for each level it is down.
void walkTree(const std::string& root, const std::function<void(const WalkStep&)>& visit);

} // namespace dod2izu
