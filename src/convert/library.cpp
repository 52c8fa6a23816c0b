/*
 * Runs the conversion from memory to memory and drops whatever the sink had written when the run
 * did not convert.
 */
#include "convert/stage_runner.h"
#include "dod2izu/dod2izu.h"

namespace dod2izu {

Result convert(std::span<const std::uint8_t> source, const Options& options)
{
    Result result;
    ByteSource in = memorySource(source);
    ByteSink out = memorySink(result.module);
    convertAsLibrary(in, out, options, result);
    if (!result.converted)
        result.module.clear();
    return result;
}

} // namespace dod2izu
