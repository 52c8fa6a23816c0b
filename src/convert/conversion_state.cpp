#include "convert/conversion_state.h"

std::size_t readSource(ConversionState& state, void* bytes, std::size_t count)
{
    const std::size_t got = blockRead(state.source, bytes, count);
    if (state.source.readFailed)
        state.readFailed = true;
    return got;
}

std::size_t writeTarget(ConversionState& state, const void* bytes, std::size_t count)
{
    const std::size_t written = blockWrite(state.target, bytes, count);
    if (written != count)
        state.writeFailed = true;
    return written;
}
