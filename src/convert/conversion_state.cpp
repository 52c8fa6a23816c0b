/*
 * Passes reads, looks and writes on to the source and sink functions of the same names, and keeps
 * the run's failure and the count of bytes taken in ConversionState. Stages that go through here
 * need no failure flag of their own: they test failed(state).
 */
#include "convert/conversion_state.h"

namespace dod2izu {

namespace {

// The first failure stands: a read error after a write error is not the run's.
void markReadFailure(ConversionState& state)
{
    if (state.source->failed && !failed(state))
        state.failure = Failure::reading;
}

} // namespace

void markWriteFailure(ConversionState& state)
{
    if (!failed(state))
        state.failure = Failure::writing;
}

std::span<const std::uint8_t> viewSource(ConversionState& state, std::size_t count)
{
    const std::span<const std::uint8_t> view = viewSource(*state.source, count);
    markReadFailure(state);
    // Adds what came, not what was asked for, so a short view keeps the count exact.
    state.sourceRead += view.size();
    return view;
}

std::size_t readSource(ConversionState& state, void* bytes, std::size_t count)
{
    const std::size_t got = readSource(*state.source, bytes, count);
    markReadFailure(state);
    state.sourceRead += got;
    return got;
}

std::span<const std::uint8_t> peekSource(ConversionState& state, std::size_t count)
{
    // sourceRead stays as it is: a later viewSource or readSource counts these bytes when it takes
    // them.
    const std::span<const std::uint8_t> view = peekSource(*state.source, count);
    markReadFailure(state);
    return view;
}

std::size_t peekSourceAt(ConversionState& state, std::uint64_t offset, void* bytes, std::size_t count)
{
    const std::size_t got = peekSourceAt(*state.source, offset, bytes, count);
    markReadFailure(state);
    return got;
}

bool writeSink(ConversionState& state, const void* bytes, std::size_t count)
{
    if (writeSink(*state.sink, bytes, count))
        return true;
    markWriteFailure(state);
    return false;
}

} // namespace dod2izu
