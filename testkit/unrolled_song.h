// How an unrolled song must play, worked out again here from the rules: the
// Vorn player walks its order list, and must meet the source's rows in the
// order a player walks them, each first with the normal conversion's cells and
// then with the rows that carry it on, for the ticks that keep the song's time;
// the first of them also with the volumes and samples that ProTracker keeps
// from note to note, where a cell is free for them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exact_time.h"
#include "playback.h"

// A row of the source as a player walks it, and how long it lasts.
struct SourceRow {
    int pattern, row, speed, delay, tempo;
};

struct SourceCell {
    int period, sample, effect, parameter;
};

// What the checks need of a source: the rows of its walk, its cells, and the
// volumes of its samples 1 to 31 as stored.
struct SourceSong {
    std::vector<SourceRow> rows;
    int channels = 4;
    int storedPatterns = 0;
    std::function<SourceCell(int pattern, int row, int channel)> cell;
    std::array<int, 31> sampleVolumes{};
};

using VornRow = std::array<std::uint8_t, 24>;

inline VornRow vornRow(const std::vector<std::uint8_t>& vrn, int pattern, int row)
{
    VornRow cells{};
    std::copy_n(vrn.begin() + 2449 + std::ptrdiff_t{pattern} * 1536 + std::ptrdiff_t{row} * 24, 24, cells.begin());
    return cells;
}

inline int commandOf(const VornRow& cells, std::size_t channel) { return cells[channel * 3 + 1] & 0x0F; }
inline bool isSpeed(const VornRow& cells, std::size_t channel)
{
    return commandOf(cells, channel) == 14 && cells[channel * 3 + 2] >= 0xF0;
}
inline bool isFree(const VornRow& cells, std::size_t channel)
{
    return commandOf(cells, channel) == 15 && cells[channel * 3 + 2] == 0;
}
inline void setCommand(VornRow& cells, std::size_t channel, int command, int value)
{
    cells[channel * 3 + 1] = static_cast<std::uint8_t>((cells[channel * 3 + 1] & 0xF0) | command);
    cells[channel * 3 + 2] = static_cast<std::uint8_t>(value);
}

// A row of a played source row that carries it on: what acts on every tick
// (A, B, C, D, G, H, K, L) goes on without its note, all else is empty.
inline VornRow continuation(const VornRow& first)
{
    VornRow cells{};
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        const int command = first[at + 1] & 0x0F;
        const bool everyTick = command <= 3 || command == 6 || command == 7 || command == 10 || command == 11;
        cells[at] = 0xFC;
        cells[at + 1] = static_cast<std::uint8_t>(everyTick ? command : 15);
        cells[at + 2] = everyTick ? first[at + 2] : 0;
    }
    return cells;
}

// The ticks a Vorn row lasts after the speed `speed` before it, where it wants
// `wanted`: its last speed command is set to them, or else its first free cell
// gets one; with neither it keeps the speed it has. `off`: it could not.
inline int placeSpeed(VornRow& cells, int speed, int wanted, bool& off)
{
    int last = -1;
    for (std::size_t c = 0; c < 8; ++c) {
        if (isSpeed(cells, c))
            last = static_cast<int>(c);
    }
    const int has = last >= 0 ? cells[static_cast<std::size_t>(last) * 3 + 2] - 0xF0 + 1 : speed;
    if (has == wanted)
        return wanted;
    for (std::size_t c = 0; c < 8 && last < 0; ++c) {
        if (isFree(cells, c))
            last = static_cast<int>(c);
    }
    if (last < 0) {
        off = true;
        return has;
    }
    setCommand(cells, static_cast<std::size_t>(last), 14, 0xF0 + wanted - 1);
    return wanted;
}

// ---- ProTracker's channel volume, row by row ----

inline int sampleVolume(const SourceSong& song, int sample)
{
    return sample >= 1 && sample <= 31 ? std::min(song.sampleVolumes[static_cast<std::size_t>(sample - 1)], 64) : 0;
}

// A sample number sets the volume to its sample's; then Cxx sets it, EAx and
// EBx move it, ECx before the row's last tick silences it, and the volume
// slides (A, 5, 6) move it on every tick but the first of each time the row
// plays: up by the high nibble, or else down by the low one. Within 0 to 64.
inline int volumeAfter(const SourceSong& song, int volume, const SourceCell& cell, int speed, int delay)
{
    if (cell.sample != 0)
        volume = sampleVolume(song, cell.sample);
    const int high = cell.parameter >> 4, low = cell.parameter & 0x0F;
    if (cell.effect == 0xC)
        volume = std::min(cell.parameter, 64);
    else if (cell.effect == 0xE && high == 0xA)
        volume += low;
    else if (cell.effect == 0xE && high == 0xB)
        volume -= low;
    else if (cell.effect == 0xE && high == 0xC && low < speed)
        volume = 0;
    else if (cell.effect == 0xA || cell.effect == 0x5 || cell.effect == 0x6)
        volume += (high > 0 ? high : -low) * (speed - 1) * (delay + 1);
    return std::clamp(volume, 0, 64);
}

// Arpeggio, the portamentos, vibrato, the slides, tremolo, retrigger, note cut and note delay.
inline bool actsOnLaterTicks(const SourceCell& cell)
{
    const int high = cell.parameter >> 4;
    return (cell.effect == 0 && cell.parameter != 0) || (cell.effect >= 1 && cell.effect <= 7) ||
           cell.effect == 0xA || (cell.effect == 0xE && (high == 9 || high == 0xC || high == 0xD));
}

// The Vorn note of a period: the first of five octaves of periods at or below it.
inline int noteOf(int period)
{
    static constexpr int kPeriods[60] = {
        1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 912, 856, 808, 762, 720, 678, 640, 604, 570,
        538,  508,  480,  453,  428,  404,  381,  360,  339,  320,  302, 285, 269, 254, 240, 226, 214, 202, 190, 180,
        170,  160,  151,  143,  135,  127,  120,  113,  107,  101,  95,  90,  85,  80,  75,  71,  67,  63,  60,  56,
    };
    int note = 0;
    while (note < 60 && kPeriods[note] > period)
        ++note;
    return note;
}

// ---- The song played, as it must be ----

// How often a kind happened, and where first: pattern and row, and for a cell its channel from 1.
struct Counted {
    int count = 0;
    int pattern = -1, row = -1, channel = 0;
    void add(int p, int r, int c = 0)
    {
        if (count++ == 0) {
            pattern = p;
            row = r;
            channel = c;
        }
    }
};

// The report's line for it, without "DOD2IZU: <source>: " in front; cells
// name their channel, rows do not.
inline std::string reportLine(const std::string& kind, const Counted& counted, bool cells)
{
    const std::string unit = cells ? "cell" : "row";
    std::string line = kind + ": " + std::to_string(counted.count) + " " + unit + (counted.count == 1 ? "" : "s") +
                       ", first at pattern " + std::to_string(counted.pattern) + ", row " + std::to_string(counted.row);
    return cells ? line + ", channel " + std::to_string(counted.channel) : line;
}

struct UnrolledPlay {
    std::vector<VornRow> rows;         // every Vorn row played, its ticks and the source row it plays
    std::vector<int> ticks;
    std::vector<SourceRow> sources;
    bool volumesKept = true;           // false: the song needed too many patterns with them
    Counted rowsOff;                   // source rows played that lacked a free cell for their speed
    Counted rowsShort;                 // source rows shorter than the one Vorn tick they get at least
    Counted rowsAtTempo;               // rows whose ticks differ from the source's, holding an effect of later ticks
    Counted restarts;                  // rows split in Vorn rows that carry a command on
    Counted notesDropped;              // a note without a sample number, and no sample yet
    Counted resetsLost;                // such a note whose volume resets, without a free cell for N
    Counted alonesLost;                // a sample number without a note, without a free cell for N
    std::string fault;                 // how it first fails to play like the source; empty if it does not
};

// The channels' volumes as the song plays, and the sample that a sample number
// without a note gave each since its last note with one (0: none).
struct PlayedChannels {
    int volume[8] = {};
    int given[8] = {};
};

// The first Vorn row of source row `s`, from the normal conversion's cells
// with its speed placed: a note without a sample number plays the sample given
// alone before it, and gets N with the channel volume where that differs from
// its sample's (and the cell sets no volume of its own); a sample number alone
// gets N with its sample's. N goes only into a cell still free.
inline void keepVolumes(const SourceSong& song, const SourceRow& s, bool keep, VornRow& cells, PlayedChannels& channels,
                        UnrolledPlay& play)
{
    for (std::size_t c = 0; c < static_cast<std::size_t>(song.channels); ++c) {
        const SourceCell cell = song.cell(s.pattern, s.row, static_cast<int>(c));
        const int channel = static_cast<int>(c) + 1;
        std::uint8_t* at = &cells[c * 3];
        int plays = at[0] >> 2 != 63 ? ((at[0] & 3) << 4 | at[1] >> 4) + 1 : 0;
        int& given = channels.given[c];
        int& volume = channels.volume[c];
        const bool noteAlone = cell.period != 0 && cell.sample == 0;
        if (keep && noteAlone && given != 0 && given != plays) {
            const int index = given - 1;
            at[0] = static_cast<std::uint8_t>(noteOf(cell.period) << 2 | (index >> 4 & 3));
            at[1] = static_cast<std::uint8_t>((index & 0x0F) << 4 | (at[1] & 0x0F));
            plays = given;
        }
        int wanted = -1;
        Counted* lost = nullptr;
        if (noteAlone && plays == 0) {
            play.notesDropped.add(s.pattern, s.row, channel);
        } else if (noteAlone && cell.effect != 0xC && volume != sampleVolume(song, plays)) {
            wanted = volume;
            lost = &play.resetsLost;
        } else if (cell.period == 0 && cell.sample != 0) {
            wanted = sampleVolume(song, cell.sample);
            lost = &play.alonesLost;
            given = cell.sample;
        } else if (cell.sample != 0) {
            given = 0;
        }
        if (wanted >= 0 && keep && isFree(cells, c))
            setCommand(cells, c, 13, wanted == 64 ? 0xFF : wanted * 4);
        else if (wanted >= 0)
            lost->add(s.pattern, s.row, channel);
        volume = volumeAfter(song, volume, cell, s.speed, s.delay);
    }
}

// The Vorn rows the unrolled song must play, worked out from the source alone:
// each source row in the order of the walk gets the ticks that bring the song's
// time to the source's, rounded half up (and at least one): at most 16 a Vorn
// row, spread evenly, the longer first. Each row then ends at the source's time
// rounded, unless it was raised to one tick or a Vorn row of it lacked a free
// cell and lasted the speed it had; the rows after it catch up. `keep`: with
// the volumes and samples above.
inline UnrolledPlay expectedPlay(const SourceSong& song, const std::vector<std::uint8_t>& normal, bool keep)
{
    UnrolledPlay play;
    play.volumesKept = keep;
    PlayedChannels channels;
    ExactTime time;
    std::int64_t vornTime = 0;
    int speed = 6;
    for (const SourceRow& s : song.rows) {
        passRow(time, s.speed * (s.delay + 1), s.tempo);
        const auto ticks = static_cast<int>(std::max<std::int64_t>(1, roundedHalfUp(time) - vornTime));
        const int parts = (ticks + 15) / 16;
        const VornRow first = vornRow(normal, s.pattern, s.row);
        bool off = false;
        int rowTicks = 0;
        for (int part = 0; part < parts; ++part) {
            VornRow cells = part == 0 ? first : continuation(first);
            speed = placeSpeed(cells, speed, ticks / parts + (part < ticks % parts ? 1 : 0), off);
            if (part == 0)
                keepVolumes(song, s, keep, cells, channels, play);
            play.rows.push_back(cells);
            play.ticks.push_back(speed);
            play.sources.push_back(s);
            rowTicks += speed;
            vornTime += speed;
        }
        if (off)
            play.rowsOff.add(s.pattern, s.row);
        if (s.speed * (s.delay + 1) * 125 < s.tempo)
            play.rowsShort.add(s.pattern, s.row);
        bool laterTicks = false;
        for (int c = 0; c < song.channels; ++c)
            laterTicks = laterTicks || actsOnLaterTicks(song.cell(s.pattern, s.row, c));
        if (rowTicks != s.speed * (s.delay + 1) && laterTicks)
            play.rowsAtTempo.add(s.pattern, s.row);
        const VornRow carried = continuation(first);
        bool carries = false;
        for (std::size_t c = 0; c < 8; ++c)
            carries = carries || commandOf(carried, c) != 15;
        if (parts > 1 && carries)
            play.restarts.add(s.pattern, s.row);
    }
    return play;
}

// Empty if the Vorn song plays `expected` row for row, else how it first differs.
inline std::string playsAsExpected(const UnrolledPlay& expected, const std::vector<PlayedVornRow>& played,
                                   const std::vector<std::uint8_t>& unrolled)
{
    for (std::size_t v = 0; v < expected.rows.size(); ++v) {
        const SourceRow& s = expected.sources[v];
        const std::string at = "Vorn row " + std::to_string(v) + ", of source pattern " + std::to_string(s.pattern) +
                               " row " + std::to_string(s.row) + ": ";
        if (v >= played.size())
            return at + "the Vorn song ends early";
        if (vornRow(unrolled, played[v].pattern, played[v].row) != expected.rows[v])
            return at + "not the cells it must have";
        if (played[v].ticks != expected.ticks[v])
            return at + std::to_string(played[v].ticks) + " ticks, not " + std::to_string(expected.ticks[v]);
    }
    if (played.size() != expected.rows.size())
        return "the Vorn song plays " + std::to_string(played.size() - expected.rows.size()) + " rows more than the source";
    return "";
}

// Whether the song laid out with the volumes would need a pattern that Vorn
// cannot number: laid out as `played` is, position for position, where a
// position that a normal pattern plays needs a new one if the volumes change
// its rows, and each new pattern is written once, numbered from the stored
// patterns on: 255 and up have no number, and 128 and up no last row but 63.
inline bool overflowsWithVolumes(const UnrolledPlay& kept, const UnrolledPlay& without,
                                 const std::vector<PlayedVornRow>& played, int storedPatterns)
{
    std::vector<std::pair<std::vector<VornRow>, std::size_t>> added;
    for (std::size_t start = 0; start < played.size();) {
        std::size_t end = start + 1;
        while (end < played.size() && played[end].row != 0)
            ++end;
        const auto from = kept.rows.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = kept.rows.begin() + static_cast<std::ptrdiff_t>(end);
        const bool normal = played[start].pattern < storedPatterns &&
                            std::equal(from, to, without.rows.begin() + static_cast<std::ptrdiff_t>(start));
        if (!normal) {
            const std::pair<std::vector<VornRow>, std::size_t> pattern{{from, to}, end - start};
            auto found = std::find(added.begin(), added.end(), pattern);
            if (found == added.end())
                found = added.insert(added.end(), pattern);
            const auto number = static_cast<std::size_t>(storedPatterns) + static_cast<std::size_t>(found - added.begin());
            if (number >= 255 || (number >= 128 && end - start != 64))
                return true;
        }
        start = end;
    }
    return false;
}

// The unrolled song, walked as Vorn plays it, must play the rows that
// expectedPlay works out with the volumes, or else, where those would need a
// pattern Vorn cannot number, the rows without them.
inline UnrolledPlay playUnrolled(const SourceSong& song, const std::vector<std::uint8_t>& normal,
                                 const std::vector<std::uint8_t>& unrolled)
{
    const auto played = vornPlayedRows(unrolled);
    if (!played) {
        UnrolledPlay play;
        play.fault = "the Vorn file is too short for its header or a pattern it plays";
        return play;
    }
    UnrolledPlay kept = expectedPlay(song, normal, true);
    kept.fault = playsAsExpected(kept, *played, unrolled);
    if (kept.fault.empty())
        return kept;
    UnrolledPlay without = expectedPlay(song, normal, false);
    without.fault = playsAsExpected(without, *played, unrolled);
    if (without.fault.empty() && !overflowsWithVolumes(kept, without, *played, song.storedPatterns))
        without.fault = "the volumes left out, though the song has the patterns for them";
    else if (!without.fault.empty())
        without.fault = "with the volumes: " + kept.fault + "; without them: " + without.fault;
    return without;
}

// Empty if `lines` of a report (each without "DOD2IZU: <source>: ") give the
// kinds counted as the song plays as `play` counts them, else the first that does not.
inline std::string playedKindsFault(const std::vector<std::string>& lines, const UnrolledPlay& play)
{
    struct Kind {
        const char* text;
        const Counted* counted;
        bool cells;
    };
    const Kind kinds[] = {
        {"row timing off for want of a free cell", &play.rowsOff, false},
        {"rows shorter than a Vorn tick", &play.rowsShort, false},
        {"rows at another tempo than 125 keep their time, not their ticks", &play.rowsAtTempo, false},
        {"continuation rows restart the row's effect", &play.restarts, false},
        {"note without a sample dropped", &play.notesDropped, true},
        {"note without a sample number: volume reset to the sample's", &play.resetsLost, true},
        {"sample number without a note dropped", &play.alonesLost, true},
    };
    for (const Kind& kind : kinds) {
        const std::string start = std::string(kind.text) + ": ";
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
        const std::string expected = kind.counted->count > 0 ? reportLine(kind.text, *kind.counted, kind.cells) : "";
        const std::string said = line != lines.end() ? *line : "";
        if (said != expected)
            return "reported \"" + said + "\" for \"" + expected + "\"";
    }
    return "";
}
