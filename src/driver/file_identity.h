// A file by its device and inode (on Windows, its volume and file index):
// what stays the same however its path is spelt, and what the system gives a
// new file in its place once it is gone.
#pragma once

#include <cstdint>
#include <tuple>

namespace dod2izu {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

inline bool operator<(const FileIdentity& a, const FileIdentity& b)
{
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

} // namespace dod2izu
