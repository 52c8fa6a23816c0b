#include "convert/conversion_state.h"

namespace dod2izu {

std::size_t readSource(ConversionState& state, void* bytes, std::size_t count)
{
    const std::size_t got = readSource(*state.source, bytes, count);
    if (state.source->failed && !failed(state))
        state.failure = Failure::reading;
    return got;
}

std::span<const std::uint8_t> viewSource(ConversionState& state, std::size_t count)
{
    const std::span<const std::uint8_t> view = viewSource(*state.source, count);
    if (state.source->failed && !failed(state))
        state.failure = Failure::reading;
    return view;
}

bool writeTarget(ConversionState& state, const void* bytes, std::size_t count)
{
    if (writeSink(*state.target, bytes, count))
        return true;
    if (!failed(state))
        state.failure = Failure::writing;
    return false;
}

} // namespace dod2izu
