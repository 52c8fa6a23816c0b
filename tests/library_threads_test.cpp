// The library call from several threads at once: each call keeps to its own
// state, so every call gives what a call alone gives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "demo_module.h"
#include "dod2izu/dod2izu.h"
#include "engine_support.h"

TEST(LibraryThreads, CallsAtOnceGiveWhatOneCallGives)
{
    struct Case {
        std::vector<std::uint8_t> source;
        dod2izu::Options options;
        dod2izu::Result expected;
    };
    // A jump from row 9 of the first position to the second, which unrolling plays out.
    ModuleBuilder jump;
    jump.order(0, 0).order(1, 1).cell(0, 9, 1, 0, 0, 0xB, 0x01).cell(1, 0, 0, 428, 1, 0x8, 0x20);
    jump.sample(1).data = rampData(300);
    const dod2izu::Date date{2026, 12, 24};
    std::vector<Case> cases = {
        {demoModule(), {date, false}, {}},
        {jump.bytes(), {date, true}, {}},
        {std::vector<std::uint8_t>(2000, 0x55), {date, false}, {}},
    };
    for (Case& c : cases)
        c.expected = dod2izu::convert(c.source, c.options);
    ASSERT_TRUE(cases[0].expected.converted && cases[1].expected.converted);

    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cases, &differing, t] {
            for (int round = 0; round < kRounds; ++round) {
                const Case& c = cases[static_cast<std::size_t>(t + round) % cases.size()];
                const dod2izu::Result result = dod2izu::convert(c.source, c.options);
                if (result.converted != c.expected.converted || result.module != c.expected.module ||
                    result.console != c.expected.console || result.losses != c.expected.losses)
                    ++differing;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(differing.load(), 0);
}
