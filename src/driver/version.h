// The tool's version, as the banner and --version show it.
#pragma once

#include <string_view>

#include "dod2izu/version.h"

namespace dod2izu {

constexpr std::string_view kVersion = "V" DOD2IZU_VERSION;

} // namespace dod2izu
