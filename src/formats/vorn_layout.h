// The Vorn module as the converter writes it: a 2449-byte header, one
// eight-channel pattern per source pattern, then the sample data.
// Every multi-byte field is little-endian and unaligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/mod_layout.h"

namespace dod2izu {

constexpr std::size_t kVornHeaderSize = 2449;
constexpr std::size_t kVornSampleCount = 64;
constexpr std::size_t kVornOrderCount = 256;
constexpr std::size_t kBreakRowCount = 128;
constexpr std::size_t kVornChannels = 8;
constexpr std::size_t kVornRows = 64;
constexpr std::size_t kVornCellSize = 3;
constexpr std::size_t kVornPatternSize = kVornRows * kVornChannels * kVornCellSize;
constexpr std::uint8_t kNoNote = 63;
constexpr std::uint8_t kDefaultBreakRow = 63;
constexpr std::uint32_t kNoLoop = 0xFFFFFFFF;
constexpr std::uint8_t kVornOrderEnd = 0xFF;       // ends the order list
// So an order entry names one of patterns 0 to 254.
constexpr std::size_t kVornPatternNumbers = kVornOrderEnd;

// Whether the patterns numbered 0 to `count` - 1 all have a number an order entry can give.
constexpr bool numbersPatterns(std::size_t count) { return count <= kVornPatternNumbers; }

struct VornSampleInfo {                // 32 bytes
    std::uint8_t name[19];             // not terminated
    std::uint8_t loopStart[4];         // byte offset; kNoLoop: no loop
    std::uint8_t length[4];            // bytes of data in the file
    std::uint8_t volume;               // 0 to 255
    std::uint8_t fixed[4];             // always 0x80 0x08 0x00 0x43
};
static_assert(sizeof(VornSampleInfo) == 32);
static_assert(offsetof(VornSampleInfo, loopStart) == 19 && offsetof(VornSampleInfo, length) == 23);
static_assert(offsetof(VornSampleInfo, volume) == 27 && offsetof(VornSampleInfo, fixed) == 28);

struct VornHeader {                    // 2449 bytes at offset 0
    std::uint8_t signature[4];         // "Vorn"
    std::uint8_t date[2];              // packDosDate
    std::uint8_t infoByte;
    std::uint8_t sizeClass;            // sample bytes >> 18
    std::uint8_t fileSize[4];
    std::uint8_t formatTag[4];         // "Vn08"
    std::uint8_t orderLead;
    std::uint8_t orders[kVornOrderCount];
    std::uint8_t breakRows[kBreakRowCount]; // last row played of patterns 0 to 127
    VornSampleInfo samples[kVornSampleCount];
};
static_assert(sizeof(VornHeader) == kVornHeaderSize);
static_assert(offsetof(VornHeader, date) == 4 && offsetof(VornHeader, infoByte) == 6);
static_assert(offsetof(VornHeader, sizeClass) == 7 && offsetof(VornHeader, fileSize) == 8);
static_assert(offsetof(VornHeader, formatTag) == 12 && offsetof(VornHeader, orderLead) == 16);
static_assert(offsetof(VornHeader, orders) == 17 && offsetof(VornHeader, breakRows) == 273);
static_assert(offsetof(VornHeader, samples) == 401);

// Only patterns 0 to 127 have a last row of their own; the others play all 64 rows.
constexpr bool hasBreakRow(std::size_t pattern) { return pattern < kBreakRowCount; }

// The last row a pattern plays.
constexpr std::uint8_t breakRowOf(const VornHeader& header, std::size_t pattern)
{
    return hasBreakRow(pattern) ? header.breakRows[pattern] : kDefaultBreakRow;
}

// Everything but the last sample record, which never changes after the first write.
constexpr std::size_t kVornHeaderRewriteSize =
    offsetof(VornHeader, samples) + (kVornSampleCount - 1) * sizeof(VornSampleInfo);

struct VornCell {                      // 3 bytes
    std::uint8_t bytes[3];             // note << 2 | index >> 4, index << 4 | command, value
};
static_assert(sizeof(VornCell) == kVornCellSize);

struct VornPattern {                   // 64 rows of 8 cells
    VornCell cells[kVornRows * kVornChannels];
};
static_assert(sizeof(VornPattern) == kVornPatternSize);

constexpr VornCell kEmptyCell{{0xFC, 0x0F, 0x00}};

// A note (0 to 60, kNoNote for none), a sample index (0 to 63), a command
// code (the letter less 'A') and its value, packed into one cell.
constexpr VornCell encodeVornCell(std::uint8_t note, std::uint8_t sampleIndex, std::uint8_t command, std::uint8_t value)
{
    return {{static_cast<std::uint8_t>(note << 2 | ((sampleIndex >> 4) & 0x03)),
             static_cast<std::uint8_t>((sampleIndex & 0x0F) << 4 | (command & 0x0F)), value}};
}
static_assert(encodeVornCell(kNoNote, 0, 'P' - 'A', 0).bytes[0] == kEmptyCell.bytes[0]);

// A command's code in a cell: its letter less 'A'.
constexpr std::uint8_t vornCommandCode(char letter) { return static_cast<std::uint8_t>(letter - 'A'); }
constexpr std::uint8_t kCommandO = vornCommandCode('O');
constexpr std::uint8_t kCommandP = vornCommandCode('P');   // no command
// Speeds are ticks per row, 1 to 16, held by O 0xF0 to O 0xFF.
constexpr int kMaxVornSpeed = 16;
constexpr std::uint8_t kVornSpeedBase = 0xF0;

constexpr std::uint8_t vornNote(const VornCell& cell) { return cell.bytes[0] >> 2; }
constexpr std::uint8_t vornSampleIndex(const VornCell& cell)
{
    return static_cast<std::uint8_t>((cell.bytes[0] & 0x03) << 4 | cell.bytes[1] >> 4);
}
constexpr std::uint8_t vornCommand(const VornCell& cell) { return cell.bytes[1] & 0x0F; }
constexpr std::uint8_t vornValue(const VornCell& cell) { return cell.bytes[2]; }
static_assert(vornSampleIndex(encodeVornCell(5, 0x2B, 3, 0)) == 0x2B && vornNote(encodeVornCell(5, 0x2B, 3, 0)) == 5);

// A cell whose command may be set without losing one: P with no value.
constexpr bool holdsNoCommand(const VornCell& cell) { return vornCommand(cell) == kCommandP && vornValue(cell) == 0; }

// The value of the O command that sets `speed` (1 to 16).
constexpr std::uint8_t vornSpeedValue(int speed) { return static_cast<std::uint8_t>(kVornSpeedBase + speed - 1); }

constexpr bool isVornSpeed(const VornCell& cell)
{
    return vornCommand(cell) == kCommandO && vornValue(cell) >= kVornSpeedBase;
}

// The speed of a cell for which isVornSpeed holds.
constexpr int vornSpeedOf(const VornCell& cell) { return vornValue(cell) - kVornSpeedBase + 1; }

// Gives the cell a command and its value; its note and sample stay.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a command and its value, as the cell holds them
constexpr void setVornCommand(VornCell& cell, std::uint8_t command, std::uint8_t value)
{
    cell.bytes[1] = static_cast<std::uint8_t>((cell.bytes[1] & 0xF0) | (command & 0x0F));
    cell.bytes[2] = value;
}

// Makes the cell's command the one that sets `speed`.
constexpr void setVornSpeed(VornCell& cell, int speed) { setVornCommand(cell, kCommandO, vornSpeedValue(speed)); }

// A source volume of 0 to 64 as 0 to 255, for the sample records and the
// volume command alike. Anything louder than full volume is out of range and
// counts as full too, rather than wrapping to near silence.
constexpr std::uint8_t convertVolume(std::uint8_t volume)
{
    return volume >= kFullVolume ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(volume * 4);
}

// The header's date, as DOS packs it: day, month << 5, (year - 1980) << 9.
constexpr std::uint16_t packDosDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>(day + month * 32 + (year - 1980) * 512);
}

// The days of a month (1 to 12) of the Gregorian calendar.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a year and its month, as dates give them
constexpr int daysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

// Whether the date is a calendar day that packDosDate can pack: its seven
// bits of year reach from 1980 to 2107.
constexpr bool holdsDosDate(int year, int month, int day)
{
    if (year < kFirstDosYear || year > kLastDosYear || month < 1 || month > 12 || day < 1)
        return false;
    return day <= daysInMonth(year, month);
}

void writeLittleEndian16(std::uint8_t* bytes, std::uint16_t value);
void writeLittleEndian32(std::uint8_t* bytes, std::uint32_t value);
std::uint32_t readLittleEndian32(const std::uint8_t* bytes);

// A header holding every default; the date is left for the caller.
void setVornHeaderDefaults(VornHeader& header);
// A pattern's rows from `firstRow` on emptied.
void clearVornRows(VornPattern& pattern, std::size_t firstRow);

} // namespace dod2izu
