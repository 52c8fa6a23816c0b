/*
 * Runs the converter program once on a one-pattern module, checking exit status and output size.
 */
#include <gtest/gtest.h>

#include "module_builder.h"
#include "test_support.h"

TEST(Smoke, ConvertsAModule)
{
    TempDir dir;
    ModuleBuilder module;
    module.cell(0, 0, 0, 428, 1).cell(0, 5, 1, 0, 0, 0xD, 0);
    module.sample(1).data = rampData(500);
    module.sample(1).finetune = 8;
    writeFile(dir.file("song.MOD"), module.bytes());
    const RunResult run = runProgram({dir.file("song")});
    EXPECT_EQ(run.status, 0);
    // Finetune 8 means -8, a semitone down: 500 sample bytes stretch by 2^(1/12) to 530.
    EXPECT_EQ(readFile(dir.file("song.VRN")).size(), 2449u + 1536u + 530u);
}
