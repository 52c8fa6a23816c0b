// The song's clock, against an exact fraction of any size worked out apart
// (exact_time.h) and against its own wide form: every row's time rounded half
// up to whole Vorn ticks, in 64 bits where they hold it and wide where not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/song_clock.h"
#include "exact_time.h"

using namespace dod2izu;   // NOLINT: the tests speak of the converter's own names

namespace {

struct Row {
    int speed, delay, tempo;
};

struct Case {
    std::string name;
    std::vector<Row> rows;
    std::vector<std::int64_t> expected;   // the rounded time after each row, where given by hand
};

std::vector<Row> repeated(const Row& row, int times)
{
    std::vector<Row> rows(static_cast<std::size_t>(times), row);
    return rows;
}

// F7D falling by one a row to F3E: 64 rows of tempos 125 down to 62, `speed` ticks each.
std::vector<Row> tempoRamp(int speed)
{
    std::vector<Row> rows;
    for (int tempo = 0x7D; tempo >= 0x3E; --tempo)
        rows.push_back({speed, 0, tempo});
    return rows;
}

std::vector<Row> joined(const std::vector<std::vector<Row>>& parts)
{
    std::vector<Row> rows;
    for (const std::vector<Row>& part : parts)
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

// Rows at five prime tempos, each leaving a fraction of a tick: their unit
// outgrows 32 bits. Then as many rows again that bring each tempo's share to
// whole ticks, and a row at 125 after them.
std::vector<Row> primeTempos()
{
    const int primes[] = {251, 241, 239, 233, 229};
    std::vector<Row> rows;
    for (const int tempo : primes)
        rows.push_back({1, 0, tempo});
    for (const int tempo : primes)
        rows.push_back({tempo - 1, 0, tempo});
    rows.push_back({6, 0, 125});
    return rows;
}

std::vector<Case> cases()
{
    std::vector<Row> everyTempo;
    for (int tempo = 32; tempo <= 255; ++tempo)
        everyTempo.push_back({1 + tempo % 7, tempo % 3, tempo});
    std::vector<Row> upAndDown = joined({tempoRamp(6), tempoRamp(1), everyTempo, tempoRamp(5)});
    for (int tempo = 255; tempo >= 32; tempo -= 3)
        upAndDown.push_back({tempo % 31 + 1, 0, tempo});
    return {
        {"AtTempo125ATickIsAVornTick", repeated({6, 0, 125}, 3), {6, 12, 18}},
        {"HalfTicksRoundUp", repeated({1, 0, 250}, 4), {1, 1, 2, 2}},
        {"DelaysLengthenTheRow", {{3, 2, 125}, {2, 1, 250}, {1, 15, 200}}, {9, 11, 21}},
        // 25/32 and then 375/32 make 12.5: a tie of two tempos.
        {"ATieOfTwoTempos", {{1, 0, 160}, {6, 0, 64}}, {1, 13}},
        // 5/4 at tempo 100, then 5/4 more at tempo 200: 2.5.
        {"ATieAcrossTempos", {{1, 0, 100}, {2, 0, 200}, {1, 0, 250}, {1, 0, 80}}, {1, 3, 3, 5}},
        {"TheSlowestRow", {{31, 15, 32}, {255, 15, 32}}, {1938, 17875}},
        {"TheTempoRampFromF7DToF3E", tempoRamp(6), {}},
        {"EveryTempoOnce", everyTempo, {}},
        {"RampsAndEveryTempoAgain", joined({upAndDown, upAndDown, upAndDown}), {}},
        {"PrimeTemposOutgrowAndComeBackToWholeTicks", primeTempos(), {}},
        {"MixedTemposTieAfterTheWideForm", joined({primeTempos(), {{1, 0, 100}, {2, 0, 200}, {1, 0, 250}}}), {}},
    };
}

PlayedRow playedAt(const Row& row)
{
    return {0, 0, static_cast<std::uint8_t>(row.speed), static_cast<std::uint8_t>(row.delay),
            static_cast<std::uint8_t>(row.tempo)};
}

// Also as the timing adds them: a run's pace set once for the rows at it.
TEST(SongClock, KeepsTheExactTimeRoundedHalfUp)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SongTime clock;
        SongTime byRuns;
        WideSongTime wide;
        ExactTime exact;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const Row& row = c.rows[i];
            const PlayedRow played = playedAt(row);
            const std::int64_t rounded = addRow(clock, played);
            passRow(exact, row.speed * (row.delay + 1), row.tempo);
            ASSERT_EQ(rounded, roundedHalfUp(exact)) << "row " << i;
            ASSERT_EQ(rounded, addRow(wide, played)) << "row " << i;
            const Row* before = i == 0 ? nullptr : &c.rows[i - 1];
            if (before == nullptr || before->speed != row.speed || before->delay != row.delay ||
                before->tempo != row.tempo)
                startRows(byRuns, played);
            ASSERT_EQ(rounded, addStartedRow(byRuns, played)) << "row " << i;
            if (i < c.expected.size()) {
                EXPECT_EQ(rounded, c.expected[i]) << "row " << i;
            }
        }
    }
}

// Rows added at once where their step is whole come to the time of the same
// rows added one by one; where it is not, or where the time is in the wide
// form (even for a row of whole ticks), none are.
TEST(SongClock, AddsRowsOfAWholeStepAtOnce)
{
    struct Step {
        const char* name;
        std::vector<Row> before;
        Row row;
        std::int64_t whole;
    };
    const std::vector<Row> primes = primeTempos();
    const Step steps[] = {
        {"AtTempo125", {}, {6, 0, 125}, 6},
        {"AtTempo250AfterAHalfTick", {{1, 0, 250}}, {2, 1, 250}, 2},
        {"AtTempo131", {}, {5, 1, 131}, 0},
        {"InTheWideForm", {primes.begin(), primes.begin() + 5}, {229, 0, 229}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SongTime atOnce;
        SongTime oneByOne;
        for (const Row& row : step.before) {
            addRow(atOnce, playedAt(row));
            addRow(oneByOne, playedAt(row));
        }
        const std::int64_t first = addRow(atOnce, playedAt(step.row));
        ASSERT_EQ(wholeStep(atOnce), step.whole);
        std::int64_t last = addRow(oneByOne, playedAt(step.row));
        ASSERT_EQ(first, last);
        if (step.whole == 0)
            continue;
        for (int k = 0; k < 40; ++k)
            last = addRow(oneByOne, playedAt(step.row));
        addWholeRows(atOnce, 40);
        EXPECT_EQ(addRow(atOnce, playedAt(step.row)), addRow(oneByOne, playedAt(step.row)));
        EXPECT_EQ(last, first + 40 * step.whole);
    }
}

// The table above reaches both forms: one tempo stays in 64 bits, five prime
// ones go wide, and a tempo set at a whole tick comes back.
TEST(SongClock, GoesWideOnlyWhereTheUnitOutgrows32Bits)
{
    SongTime oneTempo;
    for (const Row& row : repeated({5, 1, 131}, 1000))
        addRow(oneTempo, playedAt(row));
    EXPECT_FALSE(oneTempo.wide);

    SongTime primes;
    const std::vector<Row> rows = primeTempos();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        addRow(primes, playedAt(rows[i]));
        if (i == 4) {
            EXPECT_TRUE(primes.wide);
        }
    }
    EXPECT_FALSE(primes.wide);
    EXPECT_EQ(primes.part, 0U);
}

// The check itself: the fraction grows past 64 bits where the tempos ramp.
TEST(SongClock, TheExactTimeOfARampOutgrows64Bits)
{
    ExactTime exact;
    for (const Row& row : tempoRamp(6))
        passRow(exact, row.speed * (row.delay + 1), row.tempo);
    EXPECT_GT(exact.denominator.size(), 2U);
}

} // namespace
