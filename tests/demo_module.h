// The demo module the project ships as demo/DEMO.MOD: a short four-channel
// song with a finetuned sample, a looped sample with a tail after its loop,
// and a pattern break.
#pragma once

#include <cmath>

#include "module_builder.h"

inline std::vector<std::uint8_t> demoModule()
{
    ModuleBuilder module;
    module.title("dod2izu demo");
    module.order(0, 0).order(1, 1).order(2, 0);

    // A plucked saw, tuned one step up (finetune 7).
    TestSample& lead = module.sample(1);
    lead.name = "lead saw";
    lead.finetune = 7;
    lead.volume = 48;
    lead.data.resize(2000);
    for (std::size_t i = 0; i < lead.data.size(); ++i) {
        const int saw = static_cast<int>(i % 40) * 6 - 120;
        lead.data[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(saw * static_cast<int>(2000 - i) / 2000));
    }

    // A looped square pad; the 1500 bytes after its loop are never played.
    TestSample& pad = module.sample(2);
    pad.name = "pad square";
    pad.volume = 64;
    pad.loopStartWords = 250;
    pad.loopLengthWords = 500;
    pad.data.resize(3000);
    for (std::size_t i = 0; i < pad.data.size(); ++i)
        pad.data[i] = static_cast<std::uint8_t>((i / 25) % 2 == 0 ? 0x30 : 0xD0);

    const std::uint16_t melody[] = {428, 381, 339, 320, 285, 320, 339, 381};
    for (int step = 0; step < 8; ++step) {
        module.cell(0, step * 8, 0, melody[step], 1);
        module.cell(1, step * 4, 0, melody[7 - step], step == 0 ? 1 : 0, 0xC, 40);
    }
    module.cell(0, 0, 1, 856, 2).cell(0, 32, 1, 762, 2, 0xA, 0x02);
    module.cell(0, 0, 2, 0, 0, 0xF, 6);
    module.cell(1, 0, 1, 678, 2).cell(1, 31, 2, 0, 0, 0xD, 0);  // the second pattern ends after row 31
    return module.bytes();
}
