#include "driver/module_names.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "io/byte_io.h"

namespace dod2izu {

namespace {

bool namesSourceFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && isSourceFile(info);
}

// Reads the names of a directory that end in a dot and any letter case of
// "mod", sorted, and the directory's device and inode. False if it cannot be read.
bool readListing(const std::string& directory, DirectoryListing& listing, std::pair<dev_t, ino_t>& key)
{
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    struct stat info {};
    const bool known = ::fstat(::dirfd(dir), &info) == 0;
    key = {info.st_dev, info.st_ino};
    listing.clear();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() >= 4 && name[name.size() - 4] == '.' &&
            ::strncasecmp(name.data() + name.size() - 3, "mod", 3) == 0)
            listing.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(listing.begin(), listing.end());
    return known;
}

// The lowest name in byte order of the form <file>.<any case of "mod"> in the
// listing that is a source file now.
std::string lowestSource(const std::string& base, const DirectoryListing& listing)
{
    const std::size_t start = fileNameStart(base);
    const std::string stem = base.substr(start) + ".";
    for (auto at = std::lower_bound(listing.begin(), listing.end(), stem);
         at != listing.end() && at->starts_with(stem); ++at) {
        std::string path = base.substr(0, start) + *at;
        if (at->size() == stem.size() + 3 && namesSourceFile(path))
            return path;
    }
    return {};
}

// The lowest name in byte order of the form <file>.<any case of "mod"> in the
// base's directory, from the listing kept of it; one that is not found there
// is looked for in one fresh listing, which is kept in its place.
std::string findOtherCase(const std::string& base, DirectoryListings& listings)
{
    const std::string directory = directoryOf(base);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0)
        return {};
    const auto kept = listings.find({info.st_dev, info.st_ino});
    if (kept != listings.end()) {
        std::string found = lowestSource(base, kept->second);
        if (!found.empty())
            return found;
    }
    DirectoryListing listing;
    std::pair<dev_t, ino_t> key;
    if (!readListing(directory, listing, key))
        return {};
    DirectoryListing& fresh = listings[key] = std::move(listing);
    return lowestSource(base, fresh);
}

// "mod.<name>", in any letter case, as collections from the Amiga name their modules.
bool isAmigaName(std::string_view fileName)
{
    return fileName.size() > 4 && ::strncasecmp(fileName.data(), "mod.", 4) == 0;
}

// <base>.VRN, or in the target directory the file-name part of the base with it.
std::string targetPath(std::string_view base, const std::string& targetDirectory)
{
    if (targetDirectory.empty())
        return std::string(base) + ".VRN";
    std::string path = targetDirectory;
    if (path.back() != '/')
        path += '/';
    return path.append(base.substr(fileNameStart(base))) + ".VRN";
}

} // namespace

bool isStandardStream(std::string_view name) { return name == "-"; }

std::size_t fileNameStart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string directoryOf(std::string_view path)
{
    const std::size_t start = fileNameStart(path);
    return start == 0 ? std::string(".") : std::string(path.substr(0, start));
}

bool isSourceFile(const struct stat& info)
{
    return S_ISREG(info.st_mode);
}

std::string baseName(std::string_view argument)
{
    // Only the file-name part is cut: a dot in a directory name is part of the path.
    const std::size_t dot = argument.find('.', fileNameStart(argument));
    return std::string(argument.substr(0, dot));
}

std::string findSourcePath(const std::string& base, DirectoryListings& listings)
{
    for (const char* extension : {".MOD", ".mod"}) {
        if (namesSourceFile(base + extension))
            return base + extension;
    }
    return findOtherCase(base, listings);
}

bool openSource(ByteSource& source, const std::string& path)
{
    if (path.empty())
        return false;
    // A copy of its own, closed as any source is, at the same place in the input.
    if (isStandardStream(path)) {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return false;
        reuseForFile(source, fd);
        // Even a file on standard input may stand anywhere in it: its size says nothing of the module.
        source.size.reset();
        return true;
    }
    // The name was a source file when it was looked up, but may have been swapped since:
    // the open does not wait for a FIFO's writer, and what it opened is what is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) == 0 && isSourceFile(info) && flags != -1 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        reuseForFile(source, fd);
        return true;
    }
    ::close(fd);
    return false;
}

ModuleFiles findModuleFiles(std::string_view argument, const std::string& targetDirectory,
                            const std::optional<std::string>& output, DirectoryListings& listings)
{
    ModuleFiles files;
    const std::string path(argument);
    const std::size_t start = fileNameStart(argument);
    if (isStandardStream(argument)) {
        files = {path, path};
    } else if (argument.empty()) {
        // An empty argument names no file, though its base name is that of ".MOD".
        return {};
    } else if (isAmigaName(argument.substr(start)) && namesSourceFile(path)) {
        const std::string_view name = argument.substr(start + 4);
        const std::string base = std::string(argument.substr(0, start)).append(name.substr(0, name.find('.')));
        files = {path, targetPath(base, targetDirectory)};
    } else {
        const std::string base = baseName(argument);
        files = {findSourcePath(base, listings), targetPath(base, targetDirectory)};
        if (files.source.empty() && namesSourceFile(path))
            files.source = path;
    }
    if (output)
        files.target = *output;
    return files;
}

bool targetNameTaken(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace dod2izu
