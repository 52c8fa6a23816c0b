// First stage: read and recognise the source header, write the Vorn header.
#pragma once

#include <cstdint>

#include "convert/conversion_state.h"

// Channel count of a signature, or kNotRecognised.
ChannelMode recogniseSignature(const std::uint8_t* signature);
// Reads the 1084-byte header, prints the recognition line and, if recognised,
// takes over the sample sizes. Stores the mode in the state and returns it.
ChannelMode readModHeader(ConversionState& state);
// Sets the header defaults and today's date, reads the source header and, if
// it is recognised, writes the 2449-byte header to the target.
bool convertHeader(ConversionState& state);

std::uint16_t packDosDate(int year, int month, int day);
