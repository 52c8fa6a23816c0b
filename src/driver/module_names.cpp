#include "driver/module_names.h"

#include <algorithm>
#include <cerrno>

#include "driver/platform.h"
#include "io/byte_io.h"

namespace dod2izu {

bool namesSourceFile(const std::string& path)
{
    FileStatus info;
    return fileStatus(path, info) && isSourceFile(info);
}

std::string joined(const std::string& directory, std::string_view name)
{
    std::string path = directory;
    if (path.empty() || !isPathSeparator(path.back()))
        path += '/';
    return path.append(name);
}

namespace {

// Why a candidate's name gives no source: ENOENT where nothing stands, the
// system's reason where it cannot be looked at, EISDIR for a directory, and
// 0 for a FIFO, a device or a socket, which the system gives no reason against.
int whyNotASource(const std::string& path)
{
    FileStatus info;
    if (!fileStatus(path, info))
        return errno;
    return info.kind == FileKind::directory ? EISDIR : 0;
}

// Reads the names of a directory that end in a dot and any letter case of
// "mod", sorted, and the directory's device and inode. False if it cannot be read.
bool readListing(const std::string& directory, DirectoryListing& listing, FileIdentity& key)
{
    listing.clear();
    int errorNumber = 0;
    const bool read = readDirectory(
        directory,
        [&listing](DirectoryEntry& entry) {
            if (hasModExtension(entry.name))
                listing.push_back(std::move(entry.name));
        },
        &key, errorNumber);
    std::sort(listing.begin(), listing.end());
    return read;
}

// The first name in byte order of the form <file>.<any case of "mod"> in the
// listing for which `stop` is true, with the path it gives.
template <typename Stop>
std::string firstOtherCase(const std::string& base, const DirectoryListing& listing, Stop stop)
{
    const std::size_t start = fileNameStart(base);
    const std::string stem = base.substr(start) + ".";
    for (auto at = std::lower_bound(listing.begin(), listing.end(), stem);
         at != listing.end() && at->starts_with(stem); ++at) {
        std::string path = base.substr(0, start) + *at;
        if (at->size() == stem.size() + 3 && stop(path))
            return path;
    }
    return {};
}

// The lowest name of that form in the listing that is a source file now.
std::string lowestSource(const std::string& base, const DirectoryListing& listing)
{
    return firstOtherCase(base, listing, namesSourceFile);
}

// The listing kept of the base's directory, if the run has one.
const DirectoryListing* keptListing(const std::string& base, const DirectoryListings& listings)
{
    FileStatus info;
    if (!fileStatus(directoryOf(base), info))
        return nullptr;
    const auto kept = listings.find(info.identity);
    return kept == listings.end() ? nullptr : &kept->second;
}

// The lowest name in byte order of the form <file>.<any case of "mod"> in the
// base's directory, from the listing kept of it; one that is not found there
// is looked for in one fresh listing, which is kept in its place.
std::string findOtherCase(const std::string& base, DirectoryListings& listings)
{
    if (const DirectoryListing* kept = keptListing(base, listings)) {
        std::string found = lowestSource(base, *kept);
        if (!found.empty())
            return found;
    }
    const std::string directory = directoryOf(base);
    DirectoryListing listing;
    FileIdentity key;
    if (!readListing(directory, listing, key))
        return {};
    DirectoryListing& fresh = listings[key] = std::move(listing);
    return lowestSource(base, fresh);
}

// <base>.VRN, or in the target directory the file-name part of the base with it.
std::string vornPathOf(std::string_view base, const std::string& targetDirectory)
{
    if (targetDirectory.empty())
        return std::string(base) + ".VRN";
    return joined(targetDirectory, base.substr(fileNameStart(base))) + ".VRN";
}

// Why an argument gives no source, once its lookup has found none: the name
// as given tells, where anything stands there; else the first candidate of
// the lookup that stands there, the other letter cases from the listing kept
// of the directory, which the lookup has just read or found.
int whyNoSource(const std::string& argument, const std::string& base, const DirectoryListings& listings)
{
    for (const std::string& path : {argument, base + ".MOD", base + ".mod"}) {
        const int reason = whyNotASource(path);
        if (reason != ENOENT)
            return reason;
    }
    int reason = ENOENT;
    if (const DirectoryListing* kept = keptListing(base, listings)) {
        firstOtherCase(base, *kept, [&reason](const std::string& path) {
            reason = whyNotASource(path);
            return reason != ENOENT;
        });
    }
    return reason;
}

// Whether `text` is `lower` in any letter case, as the C locale sees letters.
bool matchesInAnyCase(std::string_view text, std::string_view lower)
{
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [&](char got, char wanted) { return folded(got) == wanted; });
}

} // namespace

bool isStandardStream(std::string_view name) { return name == "-"; }

bool isPathSeparator(char c) { return std::string_view(kPathSeparators).find(c) != std::string_view::npos; }

std::size_t fileNameStart(std::string_view path)
{
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string directoryOf(std::string_view path)
{
    const std::size_t start = fileNameStart(path);
    return start == 0 ? std::string(".") : std::string(path.substr(0, start));
}

bool isSourceFile(const FileStatus& info)
{
    return info.kind == FileKind::regular;
}

bool hasModExtension(std::string_view fileName)
{
    return fileName.size() >= 4 && fileName[fileName.size() - 4] == '.' &&
           matchesInAnyCase(fileName.substr(fileName.size() - 3), "mod");
}

bool isAmigaName(std::string_view fileName)
{
    return fileName.size() > 4 && matchesInAnyCase(fileName.substr(0, 4), "mod.");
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

bool openSource(ByteSource& source, const std::string& path, int& errorNumber)
{
    errorNumber = ENOENT;
    if (path.empty())
        return false;
    // A copy of its own, closed as any source is, at the same place in the input.
    if (isStandardStream(path)) {
        const int fd = duplicateStandardInput();
        if (fd < 0) {
            errorNumber = errno;
            return false;
        }
        reuseForFile(source, fd);
        // Even a file on standard input may stand anywhere in it: its size says nothing of the module.
        source.size.reset();
        return true;
    }
    // The name was a source file when it was looked up, but may have been swapped since:
    // the open does not wait for a FIFO's writer, and what it opened is what is checked.
    const int fd = openSourceFile(path, errorNumber);
    if (fd < 0)
        return false;
    reuseForFile(source, fd);
    return true;
}

ModuleFiles sourceFileFiles(std::string_view path, const std::string& targetDirectory)
{
    const std::size_t start = fileNameStart(path);
    const std::string_view fileName = path.substr(start);
    std::string base(path.substr(0, start));
    if (isAmigaName(fileName)) {
        const std::string_view name = fileName.substr(4);
        base.append(name.substr(0, name.find('.')));
    } else {
        base.append(fileName.substr(0, fileName.rfind('.')));
    }
    ModuleFiles files;
    files.sourcePath = path;
    files.targetPath = vornPathOf(base, targetDirectory);
    return files;
}

ModuleFiles findModuleFiles(std::string_view argument, const std::string& targetDirectory,
                            const std::optional<std::string>& output, DirectoryListings& listings)
{
    ModuleFiles files;
    const std::string path(argument);
    if (isStandardStream(argument)) {
        files.sourcePath = path;
        files.targetPath = path;
    } else if (argument.empty()) {
        // An empty argument names no file, though its base name is that of ".MOD".
        return {};
    } else if (argument.find('.', fileNameStart(argument)) != std::string_view::npos && namesSourceFile(path)) {
        // A name with a dot that is a file names that file, not the base of another's name.
        files = sourceFileFiles(argument, targetDirectory);
    } else {
        const std::string base = baseName(argument);
        files.sourcePath = findSourcePath(base, listings);
        files.targetPath = vornPathOf(base, targetDirectory);
        // A name without a dot is a file's only when no module takes it as its base name.
        if (files.sourcePath.empty() && namesSourceFile(path))
            files.sourcePath = path;
        if (files.sourcePath.empty())
            files.errorNumber = whyNoSource(path, base, listings);
    }
    if (output)
        files.targetPath = *output;
    files.toStandardOutput = targetIsStandardOutput(argument, output);
    return files;
}

bool targetIsStandardOutput(std::string_view argument, const std::optional<std::string>& output)
{
    return output ? isStandardStream(*output) : isStandardStream(argument);
}

bool targetNameTaken(const std::string& path)
{
    FileStatus info;
    return fileStatus(path, info, false);
}

} // namespace dod2izu
