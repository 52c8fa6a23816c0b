// The names of temporary files beside a target: "DOD2IZU-XXXXXX.tmp", the six
// X drawn at random, tried until one is free.
#pragma once

#include <cerrno>
#include <string>

namespace dod2izu {

struct TargetFile;

std::string temporaryName();
// Called with the signals held: the name a signal removes, kept in the target too.
void armTemporary(TargetFile& target, const std::string& name);

// Tries random names until `make` takes one that is free (it fails with
// EEXIST where one is taken), and arms its removal. Returns what `make`
// returned: -1 if no name could be taken.
template <typename Make>
int takeFreeName(TargetFile& target, Make make)
{
    constexpr int kNameAttempts = 100;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName();
        const int result = make(name);
        if (result >= 0) {
            armTemporary(target, name);
            return result;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace dod2izu
