// What Linux's layer and the portable POSIX one do differently, beneath the
// calls they share (platform_unix.cpp).
#pragma once

#include <string>
#include <sys/stat.h>

#include "driver/file_identity.h"

namespace dod2izu {

struct TargetFile;

inline FileIdentity identityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// An unnamed file in the target's directory, where the system and the
// target allow one; -1 where not.
int openUnnamedTemporary(const TargetFile& target);
// The target's directory, opened to make files in it and look at them.
int openPlacingDirectory(const std::string& path);
// The temporary file linked to the target's name, which fails where a name
// stands, and its own name then removed: a rename that never replaces.
bool linkInPlace(const TargetFile& target);
// Whether a character device at `path` is a terminal.
bool isTerminalDevice(const std::string& path, const struct stat& info);

} // namespace dod2izu
