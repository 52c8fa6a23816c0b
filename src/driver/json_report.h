// The report for scripts (--json): each module's run as one JSON object on
// one line, made from what the run knows of it.
#pragma once

#include <string>
#include <string_view>

#include "convert/stage_runner.h"

namespace dod2izu {

// A JSON string of the text, quoted and escaped.
void appendJsonString(std::string& json, std::string_view text);
// The module's object, without its line end: `source` is the file read (or
// the name given, when none was found), `target` the path written or, in a
// dry run, that would be, and `reason` what the module's failure or skip says.
std::string moduleJson(std::string_view source, std::string_view target, std::string_view reason,
                       const ConversionResult& result);

} // namespace dod2izu
