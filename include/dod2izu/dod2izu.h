// DOD2IZU as a library: a ProTracker module in memory converted into a
// VornTracker module in memory, exactly as the DOD2IZU tool converts a file.
//
//     #include <dod2izu/dod2izu.h>
//
//     const dod2izu::Result result = dod2izu::convert(moduleBytes);
//     if (result.converted)
//         save(result.module);
//
// The version is in DOD2IZU_VERSION (a string such as "1.3"), DOD2IZU_VERSION_MAJOR
// and DOD2IZU_VERSION_MINOR.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dod2izu/version.h>

// The shared library exports what this header declares, and nothing else.
#if defined(__GNUC__)
#define DOD2IZU_API __attribute__((visibility("default")))
#else
#define DOD2IZU_API
#endif

namespace dod2izu {

struct Date {
    int year;
    int month;                         // 1 to 12
    int day;                           // 1 to 31
};

struct Options {
    std::optional<Date> date;          // the conversion date in the header; today's local date when empty
    bool unroll = false;               // write the song in the order it plays, as the tool's --unroll
};

struct Result {
    bool converted = false;            // false: not recognised, or the source failed
    std::vector<std::uint8_t> module;  // the Vorn module, when converted
    std::string console;               // exactly what a one-module run prints on standard output
    // What could not be carried over, a line each, as the tool's -v report
    // gives it without its "DOD2IZU: <source>: " in front ("everything carried
    // over" when nothing was lost); empty unless converted.
    std::vector<std::string> losses;
};

// Safe to call from several threads at once: each call has its own state and
// touches nothing shared; its console text goes only into the Result. It
// throws nothing but std::bad_alloc.
DOD2IZU_API Result convert(std::span<const std::uint8_t> source, const Options& options = {});

} // namespace dod2izu
