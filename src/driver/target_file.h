// The target is written to a temporary file beside it and renamed onto its
// path only when the conversion has succeeded, so a failed run never leaves
// a damaged or empty file where a good one stood.
#pragma once

#include <string>
#include <string_view>

#include "console/block_file.h"

// Where the file-name part of a path starts: after its last "/", if any.
std::size_t fileNameStart(std::string_view path);

struct TargetFile {
    std::string path;
    std::string tempPath;
};

// Opens the temporary file into `file`. False if the target's path cannot be
// written (a directory, a missing or unwritable directory, a read-only file).
bool createTarget(TargetFile& target, const std::string& path, BlockFile& file);
// Closes `file` and moves it onto the target's path; false if that failed.
bool commitTarget(TargetFile& target, BlockFile& file);
// Closes `file` and removes it; the target's path is left as it was.
void discardTarget(TargetFile& target, BlockFile& file);
