// The library call: a module in memory converted into memory, with its outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "demo_module.h"
#include "dod2izu/dod2izu.h"
#include "engine_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

} // namespace

TEST(Library, TheDateGoesIntoTheHeader)
{
    const struct {
        dod2izu::Date date;
        std::uint16_t packed;
    } cases[] = {{{1980, 1, 1}, 0x0021}, {{2026, 12, 22}, 0x5D96}, {{2107, 12, 31}, 0xFF9F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        const dod2izu::Result result = dod2izu::convert(demoModule(), {c.date});
        ASSERT_TRUE(result.converted);
        EXPECT_EQ(result.module[4] | result.module[5] << 8, c.packed);
    }
}

TEST(Library, WhatIsNotAModuleGivesNothing)
{
    for (const Bytes& source : {Bytes{}, Bytes(1083, 0), Bytes(5000, 0x55)}) {
        SCOPED_TRACE(source.size());
        const dod2izu::Result result = dod2izu::convert(source);
        EXPECT_FALSE(result.converted);
        EXPECT_TRUE(result.module.empty());
        EXPECT_EQ(result.console, "Not an regonised MOD module.\r\n");
        EXPECT_TRUE(result.losses.empty());
    }
}

TEST(Library, EachOutcomeItGives)
{
    const Bytes demo = demoModule();
    struct Case {
        const char* what;
        Bytes source;
        std::optional<dod2izu::Date> date;
        dod2izu::Outcome outcome;
        std::string console;           // a conversion's ends so, a refusal's is all of it
    };
    const Case cases[] = {
        {"a module", demo, {}, dod2izu::Outcome::converted, "\nSuccessfully converted.\r\n"},
        {"no module", Bytes(3000, 0x55), {}, dod2izu::Outcome::notRecognised, "Not an regonised MOD module.\r\n"},
        {"too many channels", ModuleBuilder("12CH", 12).bytes(), {}, dod2izu::Outcome::tooManyChannels,
         "12 channel 12CH module: more channels than the 8 Vorn holds.\r\n"},
        {"a date past 2107", demo, dod2izu::Date{2108, 1, 1}, dod2izu::Outcome::invalidDate,
         "Conversion date not a calendar day from 1980 to 2107.\r\n"},
        {"a song whose first position plays pattern 255", ModuleBuilder().order(0, 255).order(1, 0).bytes(), {},
         dod2izu::Outcome::emptySong,
         "converting 4 channel M.K...\r\nsong cut at position 0: pattern 255 has no Vorn number\r\n"},
    };
    for (const Case& c : cases) {
        for (const bool unroll : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (unroll ? ", unrolled" : ""));
            dod2izu::Options options;
            options.date = c.date;
            options.unroll = unroll;
            const dod2izu::Result result = dod2izu::convert(c.source, options);
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.converted, c.outcome == dod2izu::Outcome::converted);
            EXPECT_EQ(result.module.empty(), !result.converted);
            EXPECT_EQ(result.losses.empty(), !result.converted);
            if (result.converted)
                EXPECT_TRUE(result.console.ends_with(c.console)) << result.console;
            else
                EXPECT_EQ(result.console, c.console);
        }
    }
}

// The target is reserved from the header's sizes and the patterns an
// unrolled song adds, so that it is never copied as it grows: a block of room
// past its end at most.
TEST(Library, TheModuleIsHeldInTheRoomReservedForIt)
{
    ModuleBuilder module;
    for (int number = 1; number <= 31; ++number) {
        TestSample& sample = module.sample(number);
        sample.data.assign(static_cast<std::size_t>(number) * 4000, static_cast<std::uint8_t>(number));
        sample.finetune = static_cast<std::uint8_t>(number % 16);
        if (number % 3 == 0) {
            sample.loopStartWords = 100;
            sample.loopLengthWords = 500;  // a tail dropped after the loop
        }
    }
    // In each of 48 patterns, rows 0 to 15 four times over, each pattern's own
    // by its volume command: more than a block of patterns added when unrolled.
    for (int pattern = 0; pattern < 48; ++pattern) {
        module.order(pattern, static_cast<std::uint8_t>(pattern)).cell(pattern, 0, 1, 0, 0, 0xE, 0x60);
        module.cell(pattern, 15, 1, 0, 0, 0xE, 0x63).cell(pattern, 1, 0, 0, 0, 0xC, static_cast<std::uint8_t>(pattern));
    }
    for (const bool unroll : {false, true}) {
        SCOPED_TRACE(unroll ? "unrolled" : "plain");
        dod2izu::Options options;
        options.unroll = unroll;
        const dod2izu::Result result = dod2izu::convert(module.bytes(), options);
        ASSERT_TRUE(result.converted);
        EXPECT_GT(result.module.size(), std::size_t{1} << 20);
        EXPECT_LE(result.module.capacity(), result.module.size() + 65536);
    }
}

TEST(Library, ADateTheHeaderCannotHoldGivesNoModule)
{
    // Checked before anything is read: no source at all is refused for its date, not as no module.
    const dod2izu::Date invalid[] = {{1979, 12, 31}, {2108, 1, 1}, {2024, 0, 1},  {2024, 13, 1}, {2024, 1, 0},
                                     {2024, 1, 32},  {2023, 2, 29}, {2100, 2, 29}, {2024, 4, 31}, {-1, -1, -1}};
    for (const dod2izu::Date& date : invalid) {
        SCOPED_TRACE(std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day));
        for (const Bytes& source : {demoModule(), Bytes{}}) {
            const dod2izu::Result result = dod2izu::convert(source, {date});
            EXPECT_EQ(result.outcome, dod2izu::Outcome::invalidDate);
            EXPECT_FALSE(result.converted);
            EXPECT_TRUE(result.module.empty());
            EXPECT_EQ(result.console, "Conversion date not a calendar day from 1980 to 2107.\r\n");
            EXPECT_TRUE(result.losses.empty());
        }
    }
    // The leap days, and the first and last day the header holds.
    const dod2izu::Date valid[] = {{1980, 1, 1}, {2107, 12, 31}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}};
    for (const dod2izu::Date& date : valid) {
        SCOPED_TRACE(std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day));
        const dod2izu::Result result = dod2izu::convert(demoModule(), {date});
        ASSERT_EQ(result.outcome, dod2izu::Outcome::converted);
        EXPECT_EQ(result.module[4] | result.module[5] << 8, date.day + date.month * 32 + (date.year - 1980) * 512);
    }
}
