/*
 * Checks that the stored demo module equals, byte for byte, the one demoModule() builds, and that
 * converting that module succeeds with two warnings.
 */
#include <gtest/gtest.h>

#include "demo_module.h"
#include "test_support.h"

TEST(Demo, ShippedModuleIsTheGeneratedOne)
{
    EXPECT_EQ(readFile(std::string(DOD2IZU_SOURCE_DIR) + "/demo/DEMO.MOD"), demoModule());
}

TEST(Demo, ConvertsWithBothWarnings)
{
    TempDir dir;
    writeFile(dir.file("DEMO.MOD"), demoModule());
    // The pad's loop ends at (250 + 500) * 2 = 1500 of its 3000 bytes, which leaves the 1500
    // warned about.
    const RunResult run = runProgram({dir.file("DEMO")});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("WARNING: VORNTRACKER DOESN`T HAVE FINETUNE"), std::string::npos);
    EXPECT_NE(run.output.find("WARNING: UNUSED SAMPLE LOOP TRUCATED BY 1500 bytes."), std::string::npos);
    EXPECT_NE(run.output.find("Successfully converted."), std::string::npos);
}
