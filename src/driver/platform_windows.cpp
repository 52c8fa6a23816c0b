// Windows': names in UTF-16 for every call on a file, the console in UTF-8,
// the standard streams in binary mode (or each LF of a module on standard
// output would become CR LF), a temporary file beside the target put in
// place by MoveFileExW (with MOVEFILE_REPLACE_EXISTING, or without it under
// -n, where it fails if the name exists), and Ctrl-C, Ctrl-Break and the
// console's closing, which remove the temporary file. A file's identity is
// its volume and file index. Names are looked up as the file system gives
// them: in any letter case on NTFS.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <string>

#include "driver/module_names.h"
#include "driver/platform.h"
#include "driver/platform_windows.h"
#include "driver/target_file.h"
#include "driver/temporary_name.h"

namespace dod2izu {

std::string narrow(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}

namespace {

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}


// The system's error as errno tells it.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

bool failWith(DWORD error)
{
    errno = errnoOf(error);
    return false;
}

std::string joinedPath(const std::string& directory, const std::string& name)
{
    return !directory.empty() && isPathSeparator(directory.back()) ? directory + name : directory + '\\' + name;
}

// What an open handle is: a console, a device, a pipe or a file on disk.
FileStatus statusOfHandle(HANDLE handle)
{
    FileStatus status;
    switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR: status.kind = FileKind::characterDevice; return status;
    case FILE_TYPE_PIPE: status.kind = FileKind::fifo; return status;
    case FILE_TYPE_DISK: break;
    default: status.kind = FileKind::other; return status;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        status.kind = FileKind::other;
        return status;
    }
    status.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                                 : FileKind::regular;
    status.identity = {information.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return status;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); } // NOLINT(performance-no-int-to-ptr)

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

bool isSource(const FileStatus& existing, int sourceFd)
{
    if (sourceFd < 0)
        return false;
    const FileStatus source = statusOfHandle(handleOf(sourceFd));
    return source.kind == FileKind::regular && source.identity == existing.identity;
}

// A new file, to be written: -1 with EEXIST where the name is taken. Others
// may delete it while it is open, as the console's events do from their thread.
int createNew(const std::string& path)
{
    HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failWith(::GetLastError());
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY); // NOLINT(performance-no-int-to-ptr)
    if (fd < 0)
        ::CloseHandle(handle);
    return fd;
}

TargetCheck refused(TargetFile& target, int errorNumber)
{
    target.errorNumber = errorNumber;
    return {};
}

// Held while a target is put in place: the console's events wait for it on
// their own thread. What they remove is set and read holding it too.
struct HeldEvents {
    CRITICAL_SECTION lock{};
    int depth = 0;
    bool deferred = false;
    std::atomic<bool> came{false};
    std::wstring removal;              // the temporary file to remove; empty: none
};
HeldEvents& heldEvents()
{
    static HeldEvents* const events = [] {
        auto* made = new HeldEvents; // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
        ::InitializeCriticalSection(&made->lock);
        return made;
    }();
    return *events;
}

BOOL WINAPI removeTemporaryAndEnd(DWORD /*event*/)
{
    HeldEvents& events = heldEvents();
    events.came = true;
    ::EnterCriticalSection(&events.lock);
    if (!events.removal.empty())
        ::DeleteFileW(events.removal.c_str());
    events.removal.clear();
    ::LeaveCriticalSection(&events.lock);
    // Not handled: the next handler, the system's, ends the process as the event would have.
    return FALSE;
}

} // namespace

const char* platformLayer() { return "windows"; }

bool prepareProcess()
{
    // Bytes pass as they are: no CR before each LF, no end at a Ctrl-Z.
    for (const int fd : {kStandardInput, kStandardOutput, kStandardError})
        (void)::_setmode(fd, _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
    removeTemporaryOnSignals();
    return true;
}

bool consoleTakesUtf8() { return true; }

bool isTerminal(int fd) { return isConsole(handleOf(fd)); }

bool fileStatus(const std::string& path, FileStatus& status, bool followLinks)
{
    status = {};
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failWith(::GetLastError());
    status = statusOfHandle(handle);
    ::CloseHandle(handle);
    return true;
}

bool readDirectory(const std::string& path, const std::function<void(DirectoryEntry&)>& visit,
                   FileIdentity* identity, int& errorNumber)
{
    FileStatus directory;
    if (!fileStatus(path, directory)) {
        errorNumber = errno;
        return false;
    }
    if (directory.kind != FileKind::directory) {
        errorNumber = ENOTDIR;
        return false;
    }
    if (identity != nullptr)
        *identity = directory.identity;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(wide(joinedPath(path, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        errorNumber = errnoOf(::GetLastError());
        return false;
    }
    DirectoryEntry visited;
    do {
        visited.name = narrow(found.cFileName);
        if (visited.name == "." || visited.name == "..")
            continue;
        // A junction or a symlink is not followed by the walk.
        visited.kind = FileKind::regular;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            visited.kind = FileKind::symlink;
        else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            visited.kind = FileKind::directory;
        visit(visited);
    } while (::FindNextFileW(search, &found) != 0);
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    errorNumber = error == ERROR_NO_MORE_FILES ? 0 : errnoOf(error);
    return errorNumber == 0;
}

int openSourceFile(const std::string& path, int& errorNumber)
{
    FileStatus status;
    if (!fileStatus(path, status)) {
        errorNumber = errno;
        return -1;
    }
    if (status.kind != FileKind::regular) {
        errorNumber = status.kind == FileKind::directory ? EISDIR : 0;
        return -1;
    }
    const int fd = ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        errorNumber = errno;
    return fd;
}

int duplicateStandardInput()
{
    const int fd = ::_dup(kStandardInput);
    if (fd >= 0)
        (void)::_setmode(fd, _O_BINARY);
    return fd;
}

bool standardOutputIsSource(int sourceFd)
{
    const FileStatus output = statusOfHandle(handleOf(kStandardOutput));
    return output.kind == FileKind::regular && isSource(output, sourceFd);
}

bool makeDirectory(const std::string& path)
{
    return ::CreateDirectoryW(wide(path).c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ALREADY_EXISTS ||
           failWith(::GetLastError());
}

bool mayCreateIn(const std::string& directory)
{
    FileStatus status;
    if (!fileStatus(directory, status))
        return false;
    if (status.kind == FileKind::directory)
        return true;
    errno = ENOTDIR;
    return false;
}

// The file system's own limit meets the name when the file is made.
long longestNameIn(const std::string& /*directory*/) { return -1; }

bool leadsToNode(const std::string& path)
{
    FileStatus status;
    return fileStatus(path, status) && (status.kind == FileKind::fifo || status.kind == FileKind::characterDevice);
}

bool openNode(TargetFile& target, const std::string& path)
{
    const int fd = ::_wopen(wide(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        target.errorNumber = errno;
        return false;
    }
    target.terminal = isConsole(handleOf(fd));
    if (target.terminal || target.options.checkOnly) {
        ::_close(fd);
        return !target.terminal;
    }
    target.node = fd;
    return true;
}

bool namesTerminal(const std::string& path)
{
    HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool console = isConsole(handle);
    ::CloseHandle(handle);
    return console;
}

// The directory must be one; an existing target a file, not read-only, not the source.
TargetCheck checkTargetPath(TargetFile& target, const std::string& resolved, int sourceFd)
{
    TargetCheck check;
    target.directoryPath = directoryOf(resolved);
    FileStatus folder;
    if (!fileStatus(target.directoryPath, folder))
        return refused(target, errno);
    if (folder.kind != FileKind::directory)
        return refused(target, ENOTDIR);
    target.place = {folder.identity, target.fileName};
    const std::wstring path = wide(resolved);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    FileStatus existing;
    check.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (check.exists) {
        if (!fileStatus(resolved, existing))
            return refused(target, errno);
        if (existing.kind != FileKind::regular)
            return refused(target, existing.kind == FileKind::directory ? EISDIR : 0);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return refused(target, EACCES);
        if (isSource(existing, sourceFd))
            return refused(target, 0);
    }
    check.passed = true;
    return check;
}

void closeTargetDirectory(TargetFile& /*target*/) {}

int openTemporary(TargetFile& target, const TargetCheck& /*check*/, bool& unnamed)
{
    unnamed = false;
    holdSignals();
    const int fd = takeFreeName(target, [&target](const std::string& name) { return createNew(joinedPath(target.directoryPath, name)); });
    releaseSignals();
    if (fd >= 0)
        target.made = statusOfHandle(handleOf(fd)).identity;
    return fd;
}

bool renameOnto(const TargetFile& target)
{
    return ::MoveFileExW(wide(joinedPath(target.directoryPath, target.temporaryName)).c_str(),
                         wide(joinedPath(target.directoryPath, target.fileName)).c_str(),
                         MOVEFILE_REPLACE_EXISTING) != 0 ||
           failWith(::GetLastError());
}

bool renameWithoutReplacing(const TargetFile& target)
{
    return ::MoveFileExW(wide(joinedPath(target.directoryPath, target.temporaryName)).c_str(),
                         wide(joinedPath(target.directoryPath, target.fileName)).c_str(), 0) != 0 ||
           failWith(::GetLastError());
}

void removeInDirectory(const TargetFile& target, const std::string& name)
{
    ::DeleteFileW(wide(joinedPath(target.directoryPath, name)).c_str());
}

void holdSignals()
{
    HeldEvents& events = heldEvents();
    ::EnterCriticalSection(&events.lock);
    ++events.depth;
}

void releaseSignals()
{
    HeldEvents& events = heldEvents();
    --events.depth;
    ::LeaveCriticalSection(&events.lock);
}

void releaseOrDeferSignals()
{
    HeldEvents& events = heldEvents();
    if (events.came)
        events.deferred = true;
    else
        releaseSignals();
}

void releaseDeferredSignals()
{
    HeldEvents& events = heldEvents();
    if (!events.deferred)
        return;
    events.deferred = false;
    releaseSignals();
}

void armRemoval(const TargetFile& target, const std::string& name)
{
    heldEvents().removal = wide(joinedPath(target.directoryPath, name));
}

void disarmRemoval() { heldEvents().removal.clear(); }

void removeTemporaryOnSignals() { ::SetConsoleCtrlHandler(removeTemporaryAndEnd, TRUE); }

void randomBytes(std::uint8_t* into, std::size_t count)
{
    // _O_EXCL keeps a name to us however it was drawn.
    std::random_device source;
    const auto mix = static_cast<std::uint32_t>(::GetTickCount64() ^ ::GetCurrentProcessId());
    for (std::size_t i = 0; i < count; ++i)
        into[i] = static_cast<std::uint8_t>(source() ^ (mix >> (i % 4 * 8)));
}

} // namespace dod2izu
