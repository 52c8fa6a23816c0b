// What the Windows layer gives its entry point.
#pragma once

#include <string>

namespace dod2izu {

// UTF-16 as UTF-8, as the names run everywhere else in the tool; empty where
// it cannot be converted.
std::string narrow(const wchar_t* text);

} // namespace dod2izu
