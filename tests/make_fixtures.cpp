// Writes the modules that the Windows tool's test converts into the
// directory given: make_fixtures DIR. The demo, an 8-channel song with a jump
// and a loop (something for --unroll to do), a 15-sample module, and a song
// that loses what the Vorn format lacks.
#include <cstdio>
#include <string>

#include "demo_module.h"

namespace {

std::vector<std::uint8_t> eightChannels()
{
    ModuleBuilder module("8CHN", 8);
    module.title("eight");
    module.order(0, 0).order(1, 1).order(2, 0);
    TestSample& bass = module.sample(3);
    bass.name = "bass";
    bass.finetune = 3;
    bass.data = rampData(1200);
    for (int row = 0; row < 64; row += 4)
        module.cell(0, row, row % 8, 214 + row, 3);
    module.cell(0, 16, 5, 0, 0, 0xE, 0x60).cell(0, 20, 5, 0, 0, 0xE, 0x62);   // a loop of rows 16 to 20
    module.cell(1, 0, 7, 428, 3, 0xF, 0x7D).cell(1, 10, 2, 0, 0, 0xB, 2);    // a tempo, then a jump
    return module.bytes();
}

std::vector<std::uint8_t> fifteenSamples()
{
    ModuleBuilder module;
    module.title("fifteen");
    module.order(0, 0).order(1, 0);
    TestSample& lead = module.sample(2);
    lead.name = "lead";
    lead.data = rampData(800);
    lead.loopStartWords = 100;
    lead.loopLengthWords = 200;
    for (int row = 0; row < 64; row += 8)
        module.cell(0, row, 1, 320, 2, 0xF, 0x20 + row);
    return module.fifteenSampleBytes();
}

std::vector<std::uint8_t> losses()
{
    ModuleBuilder module;
    module.title("losses");
    TestSample& hit = module.sample(1);
    hit.name = "hit";
    hit.finetune = 7;
    hit.data = rampData(600);
    module.cell(0, 0, 0, 428, 1, 0xE, 0xD3).cell(0, 1, 1, 113, 1, 0x4, 0x44).cell(0, 2, 2, 856, 1, 0xE, 0x95);
    return module.bytes();
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fclose(out) == 0)
        return true;
    std::perror(path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixtures <directory>\n");
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    const bool written = write(directory + "DEMO.MOD", demoModule()) && write(directory + "EIGHT.MOD", eightChannels()) &&
                         write(directory + "fifteen.mod", fifteenSamples()) && write(directory + "losses.MOD", losses());
    return written ? 0 : 1;
}
