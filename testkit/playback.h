// How long a song plays, in ticks: the source module as libxmp plays it, the
// converted Vorn file walked the way the Vorn player walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#ifdef DOD2IZU_HAVE_LIBXMP
#include <xmp.h>
#endif

struct PlayedVornRow {
    int pattern;
    int row;
    int ticks;
    bool operator==(const PlayedVornRow&) const = default;
};

// The rows the Vorn player plays, in order: the order list up to its first
// 0xFF, each pattern from row 0 to its break row (patterns from 128 on have
// none and play all 64 rows), at speed 6 until an O 0xF0-0xFF sets it from its
// own row on (the last on a row wins). The offsets are written out here rather
// than taken from the converter, so that a wrong one there shows.
// nullopt: the file is too short for its header or for a pattern it plays.
inline std::optional<std::vector<PlayedVornRow>> vornPlayedRows(const std::vector<std::uint8_t>& vrn)
{
    constexpr std::size_t kOrders = 17;
    constexpr std::size_t kBreakRows = 273;
    constexpr std::size_t kFirstPattern = 2449;
    constexpr std::size_t kPatternBytes = 64 * 8 * 3;
    constexpr std::uint8_t kCommandO = 14;
    if (vrn.size() < kFirstPattern)
        return std::nullopt;
    std::vector<PlayedVornRow> played;
    int speed = 6;
    for (std::size_t position = 0; position < 256 && vrn[kOrders + position] != 0xFF; ++position) {
        const int pattern = vrn[kOrders + position];
        const std::size_t start = kFirstPattern + static_cast<std::size_t>(pattern) * kPatternBytes;
        if (vrn.size() < start + kPatternBytes)
            return std::nullopt;
        const int lastRow = pattern < 128 ? vrn[kBreakRows + static_cast<std::size_t>(pattern)] : 63;
        for (int row = 0; row <= lastRow && row < 64; ++row) {
            for (int channel = 0; channel < 8; ++channel) {
                const std::uint8_t* cell = &vrn[start + static_cast<std::size_t>(row * 8 + channel) * 3];
                if ((cell[1] & 0x0F) == kCommandO && cell[2] >= 0xF0)
                    speed = cell[2] - 0xF0 + 1;
            }
            played.push_back({pattern, row, speed});
        }
    }
    return played;
}

// -1: see vornPlayedRows.
inline int vornTicks(const std::vector<std::uint8_t>& vrn)
{
    const auto played = vornPlayedRows(vrn);
    if (!played)
        return -1;
    int ticks = 0;
    for (const PlayedVornRow& row : *played)
        ticks += row.ticks;
    return ticks;
}

#ifdef DOD2IZU_HAVE_LIBXMP
// One time through the song as libxmp plays it: its ticks, and how long they
// last in Vorn ticks (50 a second: 125 / tempo each).
struct LibxmpPlaying {
    int ticks = -1;
    double vornTicks = 0;
};

// Its first frame is tick 0 of row 0, and loop_count turns 1 on the first tick
// of the second time through, so the frames before that one are the song.
// nullopt: libxmp cannot load or play the module, the song ends without
// wrapping around (libxmp plays nothing for a song length of 0), or it is still
// playing after maxTicks, so that a broken fixture cannot hang the test. The
// default is above any song without loops or delays: 255 positions at speed 31
// are about 506000 ticks.
inline std::optional<LibxmpPlaying> libxmpPlaying(const std::vector<std::uint8_t>& mod, int maxTicks = 1 << 20)
{
    xmp_context context = xmp_create_context();
    if (context == nullptr)
        return std::nullopt;
    std::optional<LibxmpPlaying> song;
    if (xmp_load_module_from_memory(context, mod.data(), static_cast<long>(mod.size())) == 0) {
        // Nothing is listened to: the lowest rate and the smallest frames mix fastest.
        if (xmp_start_player(context, XMP_MIN_SRATE, XMP_FORMAT_8BIT | XMP_FORMAT_MONO) == 0) {
            xmp_frame_info frame{};
            LibxmpPlaying sofar;
            for (int played = 0; played <= maxTicks; ++played) {
                if (xmp_play_frame(context) != 0)
                    break;
                xmp_get_frame_info(context, &frame);
                if (frame.loop_count >= 1) {
                    sofar.ticks = played;
                    song = sofar;
                    break;
                }
                sofar.vornTicks += 125.0 / frame.bpm;
            }
            xmp_end_player(context);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return song;
}

// The ticks of one time through the song; -1: see libxmpPlaying.
inline int libxmpTicks(const std::vector<std::uint8_t>& mod, int maxTicks = 1 << 20)
{
    const auto song = libxmpPlaying(mod, maxTicks);
    return song ? song->ticks : -1;
}

// One channel at the first tick of each row, the first time through the song:
// the sample it plays (from 0, as libxmp counts) and its volume (0 to 64).
struct LibxmpChannelRow {
    int position, row, sample, volume;
};

inline std::vector<LibxmpChannelRow> libxmpChannelRows(const std::vector<std::uint8_t>& mod, int channel,
                                                       int maxTicks = 1 << 20)
{
    std::vector<LibxmpChannelRow> rows;
    xmp_context context = xmp_create_context();
    if (context == nullptr)
        return rows;
    if (xmp_load_module_from_memory(context, mod.data(), static_cast<long>(mod.size())) == 0) {
        if (xmp_start_player(context, XMP_MIN_SRATE, XMP_FORMAT_8BIT | XMP_FORMAT_MONO) == 0) {
            xmp_frame_info frame{};
            for (int played = 0; played <= maxTicks && xmp_play_frame(context) == 0; ++played) {
                xmp_get_frame_info(context, &frame);
                if (frame.loop_count >= 1)
                    break;
                const xmp_channel_info& info = frame.channel_info[channel];
                if (frame.frame == 0)
                    rows.push_back({frame.pos, frame.row, info.sample, info.volume});
            }
            xmp_end_player(context);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return rows;
}

// A module's song as libxmp loads it: its channels and instruments, the orders
// it plays, every event that is not empty, and the data of every sample.
struct LibxmpEvent {
    int pattern, row, channel;
    int note, instrument, volume, effect, parameter, effect2, parameter2;
    bool operator==(const LibxmpEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LibxmpEvent& e)
{
    return out << "{pattern " << e.pattern << " row " << e.row << " channel " << e.channel << ": note " << e.note
               << " instrument " << e.instrument << " volume " << e.volume << " effect " << e.effect << "/"
               << e.parameter << " " << e.effect2 << "/" << e.parameter2 << "}";
}

struct LibxmpSample {
    std::vector<std::uint8_t> data;
    int loopStart, loopEnd;            // in sample frames
    bool operator==(const LibxmpSample&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LibxmpSample& s)
{
    return out << "{" << s.data.size() << " bytes, loop " << s.loopStart << " to " << s.loopEnd << "}";
}

struct LibxmpSong {
    int channels = 0;
    int instruments = 0;
    std::vector<int> orders;
    std::vector<LibxmpEvent> events;
    std::vector<LibxmpSample> samples; // empty ones left out
};

// nullopt: libxmp cannot load the module.
inline std::optional<LibxmpSong> libxmpSong(const std::vector<std::uint8_t>& mod)
{
    xmp_context context = xmp_create_context();
    if (context == nullptr)
        return std::nullopt;
    std::optional<LibxmpSong> song;
    if (xmp_load_module_from_memory(context, mod.data(), static_cast<long>(mod.size())) == 0) {
        xmp_module_info info{};
        xmp_get_module_info(context, &info);
        const xmp_module& m = *info.mod;
        song.emplace();
        song->channels = m.chn;
        song->instruments = m.ins;
        song->orders.assign(m.xxo, m.xxo + m.len);
        for (int p = 0; p < m.pat; ++p) {
            for (int c = 0; c < m.chn; ++c) {
                const xmp_track& track = *m.xxt[m.xxp[p]->index[c]];
                for (int r = 0; r < m.xxp[p]->rows; ++r) {
                    const xmp_event& e = track.event[r];
                    const LibxmpEvent event{p, r, c, e.note, e.ins, e.vol, e.fxt, e.fxp, e.f2t, e.f2p};
                    if (event != LibxmpEvent{p, r, c, 0, 0, 0, 0, 0, 0, 0})
                        song->events.push_back(event);
                }
            }
        }
        for (int s = 0; s < m.smp; ++s) {
            const xmp_sample& sample = m.xxs[s];
            const int bytes = sample.len * ((sample.flg & XMP_SAMPLE_16BIT) != 0 ? 2 : 1);
            if (bytes > 0)
                song->samples.push_back({{sample.data, sample.data + bytes}, sample.lps, sample.lpe});
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return song;
}
#endif
