// A file by its device and inode: what stays the same however its path is
// spelt, and what the system gives a new file in its place once it is gone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <tuple>

namespace dod2izu {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

inline bool operator<(const FileIdentity& a, const FileIdentity& b)
{
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

inline FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

} // namespace dod2izu
