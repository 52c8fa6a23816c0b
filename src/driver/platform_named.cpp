// The layers whose temporary files always have a name (the portable POSIX
// one and Windows'): no file is ever unnamed, so none is linked or named.
#include <cerrno>

#include "driver/platform.h"

namespace dod2izu {

bool hasUnnamedTemporaries() { return false; }

bool linkUnnamed(const TargetFile& /*target*/, int /*fd*/)
{
    errno = ENOTSUP;
    return false;
}

bool nameUnnamed(TargetFile& /*target*/, int /*fd*/)
{
    errno = ENOTSUP;
    return false;
}

} // namespace dod2izu
