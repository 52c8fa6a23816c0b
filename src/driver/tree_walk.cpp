#include "driver/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "driver/module_names.h"

namespace dod2izu {

namespace {

// Of a directory's entries, what the walk takes: the subdirectories and the module files.
struct Entry {
    std::string name;
    bool directory = false;
};

bool isModuleName(std::string_view name) { return hasModExtension(name) || isAmigaName(name); }

// What an entry of a directory is to the walk, told by its type where the
// directory gives one, else by its stat: a symlink counts as what it leads
// to for a module, and as nothing for a directory, which is not followed.
bool takeEntry(DIR* directory, const dirent& entry, Entry& taken)
{
    taken.name = entry.d_name;
    unsigned char type = entry.d_type;
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
    }
    taken.directory = type == DT_DIR;
    if (taken.directory)
        return taken.name != "." && taken.name != "..";
    if (!isModuleName(taken.name))
        return false;
    if (type == DT_LNK)
        return ::fstatat(::dirfd(directory), entry.d_name, &info, 0) == 0 && isSourceFile(info);
    return type == DT_REG;
}

// The entries the walk takes of a directory, in byte order of their names.
// False, with the system's reason, if it cannot be read.
bool readEntries(const std::string& path, std::vector<Entry>& entries, int& errorNumber)
{
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        errorNumber = errno;
        return false;
    }
    Entry taken;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr)
            break;
        if (takeEntry(directory, *entry, taken))
            entries.push_back(std::move(taken));
    }
    errorNumber = errno;
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return errorNumber == 0;
}

std::string joined(const std::string& directory, const std::string& name)
{
    return directory.ends_with('/') ? directory + name : directory + '/' + name;
}

// A directory the walk is in: its entries, and the next one to take.
struct Level {
    std::string path;
    std::vector<Entry> entries;
    std::size_t next = 0;
};

// Goes down into a directory, or visits it as one that cannot be read.
void enter(std::vector<Level>& levels, std::string path, std::size_t below,
           const std::function<void(const WalkStep&)>& visit)
{
    Level level{std::move(path), {}, 0};
    int errorNumber = 0;
    if (readEntries(level.path, level.entries, errorNumber))
        levels.push_back(std::move(level));
    else
        visit({level.path, below, errorNumber});
}

} // namespace

bool namesDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void walkTree(const std::string& root, const std::function<void(const WalkStep&)>& visit)
{
    const std::size_t below = joined(root, "").size();
    std::vector<Level> levels;
    enter(levels, root, below, visit);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        const Entry& entry = level.entries[level.next++];
        const bool directory = entry.directory;
        std::string path = joined(level.path, entry.name);
        // Entering a directory may move the levels: nothing of this one is used after.
        if (directory)
            enter(levels, std::move(path), below, visit);
        else
            visit({std::move(path), below, 0});
    }
}

} // namespace dod2izu
