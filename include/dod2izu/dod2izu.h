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

// Said first, before <span> and the rest fail in ways that do not say why.
// (MSVC tells its standard in _MSVC_LANG; C++20's drafts, 201709L, pass.)
#if (defined(_MSVC_LANG) && _MSVC_LANG <= 201703L) || (!defined(_MSVC_LANG) && __cplusplus <= 201703L)
#error "dod2izu.h needs C++20: compile with -std=c++20, or link DOD2IZU::dod2izu in CMake, which asks for it"
#endif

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
    // The conversion date in the header: a calendar day from 1980 to 2107,
    // what the header holds; today's local date when empty.
    std::optional<Date> date;
    bool unroll = false;               // write the song in the order it plays, as the tool's --unroll
};

// How a conversion ended. The engine's reads and writes of files can fail;
// convert(), which reads and writes memory, never gives readError or writeError.
enum class Outcome {
    converted,                         // the module holds the Vorn module
    notRecognised,                     // the source is no module of a layout DOD2IZU knows
    tooManyChannels,                   // a module of more channels than the 8 a Vorn pattern has
    readError,                         // the source could not be read
    writeError,                        // the target could not take every byte
    invalidDate,                       // Options::date is none the header holds; nothing was read
    emptySong,                         // the song's first position plays pattern 255: Vorn has nothing to play
};

struct Result {
    bool converted = false;            // outcome == Outcome::converted
    Outcome outcome = Outcome::notRecognised;
    std::vector<std::uint8_t> module;  // the Vorn module, when converted
    // Exactly what a one-module run prints on standard output; for
    // invalidDate, which the tool never meets, that outcome's one line.
    std::string console;
    // What could not be carried over, a line each, as the tool's -v report
    // gives it without its "DOD2IZU: <source>: " in front ("everything carried
    // over" when nothing was lost); empty unless converted.
    std::vector<std::string> losses;
    // The bytes the source lacked of what its layout needs (its header, its
    // patterns, its sample data) when it ended early: what it held was
    // converted, as the report's "source ends early" line says. 0 for a whole
    // source, and unless converted.
    std::uint64_t sourceShortBy = 0;
};

// Safe to call from several threads at once: each call has its own state and
// touches nothing shared; its console text goes only into the Result. It
// throws nothing but std::bad_alloc.
DOD2IZU_API Result convert(std::span<const std::uint8_t> source, const Options& options = {});

} // namespace dod2izu
