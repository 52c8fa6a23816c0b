#include "driver/tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "driver/module_names.h"
#include "driver/platform.h"

namespace dod2izu {

namespace {

// Of a directory's entries, what the walk takes: the subdirectories and the module files.
struct Entry {
    std::string name;
    bool directory = false;
};

bool isModuleName(std::string_view name) { return hasModExtension(name) || isAmigaName(name); }

// What an entry of a directory is to the walk, told by its kind where the
// directory gives one, else by a look at it: a symlink counts as what it
// leads to for a module, and as nothing for a directory, which is not followed.
bool takeEntry(const std::string& directory, DirectoryEntry& entry, Entry& taken)
{
    FileKind kind = entry.kind;
    FileStatus info;
    if (kind == FileKind::missing) {
        if (!fileStatus(joined(directory, entry.name), info, false))
            return false;
        kind = info.kind;
    }
    taken.name = std::move(entry.name);
    taken.directory = kind == FileKind::directory;
    if (taken.directory)
        return true;
    if (!isModuleName(taken.name))
        return false;
    if (kind == FileKind::symlink)
        return namesSourceFile(joined(directory, taken.name));
    return kind == FileKind::regular;
}

// The entries the walk takes of a directory, in byte order of their names.
// False, with the system's reason, if it cannot be read.
bool readEntries(const std::string& path, std::vector<Entry>& entries, int& errorNumber)
{
    Entry taken;
    const auto take = [&](DirectoryEntry& entry) {
        if (takeEntry(path, entry, taken))
            entries.push_back(std::move(taken));
    };
    if (!readDirectory(path, take, nullptr, errorNumber))
        return false;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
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
    FileStatus info;
    return fileStatus(path, info) && info.kind == FileKind::directory;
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
