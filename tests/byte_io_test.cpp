// Byte sources and sinks: the same bytes whichever way they are read or written.
#include <gtest/gtest.h>

#include <numeric>

#include "io/byte_io.h"
#include "io/system.h"
#include "engine_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The step of 7 runs through all 256 values before repeating, and i / 251 adds one more every 251
// bytes, so bytes 256 apart differ too: byte 0 is 0, while byte 256 is 1792 + 1, cut to 1. Data
// that ends up in the wrong place therefore shows.
Bytes numbered(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Writes `body` in pieces, half through the room and half by copy, then goes
// back and writes `head` over its start, as the sample stage does with the header.
void writeBodyThenHead(ByteSink& sink, const Bytes& body, const Bytes& head)
{
    std::size_t at = 0;
    // The pieces grow as 1, 4, 13, 40, 121 and so on. As piece * 3 + 1 turns odd into even and
    // even into odd, room and copy take turns. The choice rests on piece and not on count, so a
    // cut count doesn't change it.
    for (std::size_t piece = 1; at < body.size(); piece = piece * 3 + 1) {
        std::size_t count = std::min(piece, body.size() - at);
        if (piece % 2 == 0) {
            ASSERT_TRUE(writeSink(sink, body.data() + at, count));
        } else {
            // The room can be shorter than the piece. Count is then cut to fit, and since at moves
            // on by count, the bytes left over go out with the next piece.
            const std::span<std::uint8_t> room = sinkRoom(sink);
            count = std::min(count, room.size());
            std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), count, room.begin());
            commitRoom(sink, count);
        }
        at += count;
    }
    ASSERT_TRUE(seekSinkToStart(sink));
    ASSERT_TRUE(writeSink(sink, head.data(), head.size()));
}

// The file `in` of `dir`, which holds `data`, as a file source; or `data` in memory.
ByteSource sourceOf(bool fromFile, const TempDir& dir, const Bytes& data)
{
    return fromFile ? fileSource(openToRead(dir.file("in"))) : memorySource(data);
}

} // namespace

TEST(ByteSink, FileMemoryAndNowhereTakeTheSameBytes)
{
    // Within one block, exactly one, and well past it.
    for (const std::size_t size : {std::size_t{3000}, kBlockSize, kBlockSize + 1, 3 * kBlockSize + 12345}) {
        SCOPED_TRACE(size);
        const Bytes body = numbered(size);
        const Bytes head(2417, 0xA5);
        Bytes expected = body;
        std::copy(head.begin(), head.end(), expected.begin());

        TempDir dir;
        const int fd = openToWrite(dir.file("out"));
        ByteSink file = fileSink(fd);
        writeBodyThenHead(file, body, head);
        // Going back and writing 2417 bytes again must neither shorten the length nor add to it.
        EXPECT_EQ(file.length, size);
        ASSERT_TRUE(closeSink(file));
        EXPECT_EQ(readFile(dir.file("out")), expected);

        Bytes held;
        ByteSink memory = memorySink(held);
        writeBodyThenHead(memory, body, head);
        ASSERT_TRUE(finishSink(memory));
        EXPECT_EQ(held, expected);

        ByteSink nowhere = nowhereSink();
        writeBodyThenHead(nowhere, body, head);
        EXPECT_EQ(nowhere.length, size);
    }
}

// A memory target reserved for its length is written where it was reserved,
// and holds no more room than a block past it.
TEST(ByteSink, AMemoryTargetStaysInTheRoomReservedForIt)
{
    for (const std::size_t size : {std::size_t{3000}, 3 * kBlockSize + 12345}) {
        SCOPED_TRACE(size);
        Bytes held;
        ByteSink memory = memorySink(held);
        reserveSink(memory, size);
        // Taken after the reservation and compared at the end: a vector that had to grow would
        // have moved its bytes to another address.
        const std::uint8_t* reserved = held.data();
        const Bytes body = numbered(size);
        writeBodyThenHead(memory, body, Bytes(2417, 0xA5));
        ASSERT_TRUE(finishSink(memory));
        EXPECT_EQ(held.data(), reserved);
        EXPECT_EQ(held.size(), size);
        // The address can't tell whether too much was reserved in the first place, so the capacity
        // has a bound of its own.
        EXPECT_LE(held.capacity(), size + kBlockSize);
    }
}

TEST(ByteSink, AWriteLimitStopsEveryKindAtTheLimit)
{
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{kBlockSize + 5}}) {
        SCOPED_TRACE(limit);
        Bytes held;
        ByteSink memory = memorySink(held);
        ByteSink nowhere = nowhereSink();
        for (ByteSink* sink : {&memory, &nowhere}) {
            sink->writeLimit = limit;
            const Bytes body = numbered(2 * kBlockSize);
            // A refused write isn't all or nothing: with a limit of 100, the first 100 bytes still
            // count in length. The failure then stays on the sink and its room comes back empty,
            // so code that fills the room must cope with an empty span.
            EXPECT_FALSE(writeSink(*sink, body.data(), body.size()));
            EXPECT_TRUE(sink->failed);
            EXPECT_EQ(sink->length, limit);
            EXPECT_TRUE(sinkRoom(*sink).empty());
        }
    }
}

TEST(ByteSource, ReadsAndViewsGiveTheBytesInOrderFromFileAndMemory)
{
    const Bytes data = numbered(3 * kBlockSize + 777);
    TempDir dir;
    writeFile(dir.file("in"), data);
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile);
        ByteSource source = sourceOf(fromFile, dir, data);
        Bytes got;
        // Small reads, large reads and views of up to half a block, across block boundaries.
        const std::size_t sizes[] = {1084, 2048, 20000, 17, 40000, 20000, 3};
        // There are seven sizes, an odd number, while reads and views alternate, so a size changes
        // sides on the next pass: 1084 is read at i = 0 and would be viewed at i = 7.
        for (std::size_t i = 0; got.size() < data.size(); ++i) {
            const std::size_t count = sizes[i % std::size(sizes)];
            if (i % 2 == 0) {
                Bytes part(count);
                part.resize(readSource(source, part.data(), count));
                got.insert(got.end(), part.begin(), part.end());
            } else {
                const std::span<const std::uint8_t> view = viewSource(source, std::min(count, kBlockSize / 2));
                got.insert(got.end(), view.begin(), view.end());
            }
        }
        EXPECT_EQ(got, data);
        std::uint8_t byte = 0;
        EXPECT_EQ(readSource(source, &byte, 1), 0u);
        EXPECT_FALSE(source.failed);
        closeSource(source);
    }
}

TEST(ByteSource, AReadLimitFailsWhereDataIsLeftButNotAtTheEnd)
{
    const Bytes data = numbered(50000);
    TempDir dir;
    writeFile(dir.file("in"), data);
    for (const bool fromFile : {true, false}) {
        for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{30000}, std::uint64_t{50000}}) {
            SCOPED_TRACE(::testing::Message() << (fromFile ? "file, " : "memory, ") << limit);
            ByteSource source = sourceOf(fromFile, dir, data);
            source.readLimit = limit;
            // Three views of 20000 ask for 60000 bytes, more than the data and more than each
            // limit. With 30000 they stop there and fail, as 20000 bytes are left; with 50000
            // nothing is left, so coming up short is a plain end.
            std::size_t got = viewSource(source, 20000).size();
            got += viewSource(source, 20000).size();
            got += viewSource(source, 20000).size();
            EXPECT_EQ(got, limit);
            EXPECT_EQ(source.failed, limit < data.size());
            closeSource(source);
        }
    }
}

TEST(ByteSource, KnowsItsSizeAndLooksAheadWithoutMovingOn)
{
    const Bytes data = numbered(2 * kBlockSize + 99);
    TempDir dir;
    writeFile(dir.file("in"), data);
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile);
        ByteSource source = sourceOf(fromFile, dir, data);
        ASSERT_TRUE(source.size.has_value());
        EXPECT_EQ(*source.size, data.size());
        Bytes head(1000);
        ASSERT_EQ(readSource(source, head.data(), head.size()), head.size());
        // Far ahead, beyond the block read so far, and past the end; a spent read limit does not stop a look.
        source.readLimit = 0;
        // Positions count from the start of the source and not from the 1000 bytes already read:
        // 10 lies behind the reader and is compared with data from 10 on.
        for (const std::size_t at : {std::size_t{10}, kBlockSize + 5, data.size() - 30, data.size() + 1}) {
            Bytes ahead(1024);
            ahead.resize(peekSourceAt(source, at, ahead.data(), ahead.size()));
            // A look 30 bytes before the end gives 30 bytes and one past it gives 0; the test on
            // at keeps the unsigned subtraction from wrapping round.
            const std::size_t expected = at < data.size() ? std::min<std::size_t>(1024, data.size() - at) : 0;
            ASSERT_EQ(ahead.size(), expected) << at;
            EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), data.begin() + static_cast<std::ptrdiff_t>(std::min(at, data.size()))));
        }
        EXPECT_FALSE(source.failed);
        source.readLimit = data.size();
        Bytes rest(data.size());
        // More is asked for than is left. That these bytes start at 1000 shows the looks ahead
        // left the reading position alone.
        rest.resize(readSource(source, rest.data(), rest.size()));
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 1000, data.end()));
        EXPECT_EQ(rest.size(), data.size() - 1000);
        closeSource(source);
    }
}
