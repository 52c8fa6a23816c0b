#include "convert/conversion_state.h"

std::size_t writeTarget(ConversionState& state, const void* bytes, std::size_t count)
{
    const std::size_t written = blockWrite(state.target, bytes, count);
    if (written != count)
        state.writeFailed = true;
    return written;
}
