// The report for scripts (--json): each module's run as one JSON object on
// one line, made from what the run knows of it.
#pragma once

#include <string>
#include <string_view>

#include "driver/module_end.h"

namespace dod2izu {

// A JSON string of the text, quoted and escaped.
void appendJsonString(std::string& json, std::string_view text);
// The module's object, without its line end: `sourcePath` is the file read
// (or the name given, when none was found), `targetPath` the path written or,
// in a dry run, that would be, and `reason` what the module's failure or skip
// says.
std::string moduleJson(std::string_view sourcePath, std::string_view targetPath, std::string_view reason,
                       const ModuleEnd& end);

} // namespace dod2izu
