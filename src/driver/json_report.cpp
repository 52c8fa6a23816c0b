/*
 * Builds the JSON object that tells how one module fared, from its two paths, a reason and the end
 * of its run. Each object grows as text in a JsonObject: field writes the comma and the name, an
 * add function appends the value, and closed gives the text with its last brace. A field that does
 * not apply is written as null, not left out, so every module has the same keys in the same order.
 * Losses are built first as a finished list and then put in whole.
 */
#include "driver/json_report.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "console/console.h"

namespace dod2izu {

namespace {

// A value where it applies, else null.
template <typename T>
std::optional<T> onlyIf(bool applies, T value)
{
    // The value is worked out by the caller even where it does not apply, so its expression must
    // be valid in both cases.
    return applies ? std::optional<T>(value) : std::nullopt;
}

// The fields of one object, in the order they are added.
struct JsonObject {
    // Stays without its closing brace while fields are added.
    std::string text = "{";
};

// The field's name; its value is the caller's to append.
std::string& field(JsonObject& object, std::string_view name)
{
    // A length of 1 means only the brace is there, so the first field gets no comma and each later
    // one does.
    if (object.text.size() > 1)
        object.text += ',';
    appendJsonString(object.text, name);
    object.text += ':';
    // Exactly one value must be appended before the next field is begun, or the text is no longer
    // JSON.
    return object.text;
}

void addText(JsonObject& object, std::string_view name, std::optional<std::string_view> value)
{
    std::string& json = field(object, name);
    if (value)
        appendJsonString(json, *value);
    else
        json += "null";
}

void addNumber(JsonObject& object, std::string_view name, std::optional<std::uint64_t> value)
{
    // A missing number gives null, which a reader can tell from a count of 0.
    field(object, name) += value ? std::to_string(*value) : "null";
}

void addFlag(JsonObject& object, std::string_view name, std::optional<bool> value)
{
    // The empty case is tested first, as an empty optional must not be dereferenced.
    field(object, name) += !value ? "null" : *value ? "true" : "false";
}

// A value made already: an object, a list, or null.
void addJson(JsonObject& object, std::string_view name, std::string_view json) { field(object, name) += json; }

// Returns a copy with the brace; the object's own text stays open.
std::string closed(JsonObject& object) { return object.text + '}'; }

// A name holds any bytes but JSON only text: one that is not valid UTF-8 is
// given as the console shows it, with its bytes escaped.
std::string nameText(std::string_view name) { return isValidUtf8(name) ? std::string(name) : escapeName(name); }

std::string placeJson(const LossEntry& entry)
{
    const std::vector<PlacePart> parts = placeParts(entry);
    // An entry with no place gives null, not an empty object.
    if (parts.empty())
        return "null";
    JsonObject place;
    for (const PlacePart& part : parts)
        addNumber(place, part.name, static_cast<std::uint64_t>(part.value));
    return closed(place);
}

std::string lossesJson(const LossReport& report)
{
    std::string json = "[";
    for (const LossEntry& entry : lossEntries(report)) {
        if (json.size() > 1)
            json += ',';
        JsonObject loss;
        addText(loss, "kind", entry.kind);
        // Without a unit the entry has no count to tell, so null is written whatever its count
        // field holds.
        addNumber(loss, "count", onlyIf<std::uint64_t>(entry.unit != nullptr, entry.count));
        addJson(loss, "first", placeJson(entry));
        json += closed(loss);
    }
    return json + ']';
}

const char* talliedName(Tallied tallied)
{
    switch (tallied) {
    case Tallied::converted: return "converted";
    case Tallied::skipped: return "skipped";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case Tallied::failed: break;
    }
    return "failed";
}

} // namespace

void appendJsonString(std::string& json, std::string_view text)
{
    constexpr char kHex[] = "0123456789abcdef";
    json += '"';
    for (const char c : text) {
        // Where plain char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character in the test below; unsigned, it is 195.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (byte < 0x20) {
                json += "\\u00";
                json += kHex[byte >> 4];
                json += kHex[byte & 0xF];
            } else {
                json += c;
            }
        }
    }
    json += '"';
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the module's two files, then what its run said
std::string moduleJson(std::string_view sourcePath, std::string_view targetPath, std::string_view reason,
                       const ModuleEnd& end)
{
    // What a conversion did is told of a module converted, and only then.
    const ConversionResult& result = end.conversion;
    const bool converted = wasConverted(end);
    const UnrollOutcome& unroll = result.losses.unroll;
    const bool unrollAsked = converted && unroll.result != UnrollResult::notAsked;
    const bool unrolled = converted && unroll.result == UnrollResult::unrolled;
    // These strings must outlive the calls below, which take only views of them.
    const std::string sourceName = nameText(sourcePath);
    const std::string targetName = nameText(targetPath);
    // A view must not be made from a null pointer, and onlyIf takes its value even when the field
    // ends up null.
    const std::string_view whyNot = unroll.reason != nullptr ? unroll.reason : "";
    const std::string_view tag(reinterpret_cast<const char*>(result.details.tag.data()), result.details.tag.size());
    using Count = std::uint64_t;

    JsonObject object;
    addText(object, "source", sourceName);
    addText(object, "target", onlyIf<std::string_view>(converted, targetName));
    addText(object, "outcome", talliedName(rowOf(end).tallied));
    addText(object, "reason", onlyIf(!converted, reason));
    // Channels and tag hang on the header alone, so a module that failed in a later stage still
    // tells them.
    addNumber(object, "channels", onlyIf<Count>(result.recognised, result.details.channels));
    addText(object, "tag", onlyIf(result.tagged, tag));
    addNumber(object, "patterns", onlyIf<Count>(converted, result.patterns));
    addNumber(object, "samples", onlyIf<Count>(converted, result.samples));
    addNumber(object, "bytes", onlyIf<Count>(converted, result.bytes));
    // Three answers: null when unrolling was not asked for or the module was not converted, false
    // when it was asked for but not done, true when done.
    addFlag(object, "unrolled", onlyIf(unrollAsked, unrolled));
    addNumber(object, "addedPositions", onlyIf<Count>(unrolled, unroll.positions));
    addNumber(object, "addedPatterns", onlyIf<Count>(unrolled, unroll.patternsAdded));
    addText(object, "unrollReason", onlyIf(unrollAsked && !unrolled, whyNot));
    // A converted module that lost nothing gives an empty list; null means that it was not
    // converted.
    addJson(object, "losses", converted ? lossesJson(result.losses) : "null");
    addNumber(object, "sourceShortBy", onlyIf<Count>(converted, result.sourceShortBy));
    return closed(object);
}

} // namespace dod2izu
