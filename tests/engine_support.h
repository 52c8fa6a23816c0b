// What every test shares, on any system: temporary directories, files, and
// a conversion through the library call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "dod2izu/dod2izu.h"

namespace fs = std::filesystem;
using namespace dod2izu;   // NOLINT: the tests speak of the converter's own names

class TempDir {
public:
    // A fresh directory for its owner alone, as mkdtemp makes one: another
    // test process that drew the same name fails to create it and draws again.
    TempDir()
    {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        do
            path_ = base / ("dod2izu-test-" + std::to_string(random()));
        while (!fs::create_directory(path_));
        fs::permissions(path_, fs::perms::owner_all);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
    int status = -1;                   // exit status, or -1 if the program did not exit normally
    int signal = 0;                    // the signal that ended the program, if one did
    std::string output;                // everything written to standard output
    std::string errors;                // everything written to standard error
};

struct Converted {
    RunResult run;
    std::vector<std::uint8_t> vrn;     // the target, empty if none was written
};

// Converts `mod` in this process, through the library call from memory into
// memory, as a one-module run on files converts.
inline Converted convert(const std::vector<std::uint8_t>& mod)
{
    Converted result;
    const dod2izu::Result converted = dod2izu::convert(mod);
    result.run.status = converted.converted ? 0 : 1;
    result.run.output = converted.console;
    result.vrn = converted.module;
    return result;
}
