// The report for scripts (--json): a JSON line for each module, which tells
// what the console and the -v report tell of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

#include "driver_support.h"
#include "json_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> kKeys = {"source",   "target",   "outcome",  "reason",         "channels",
                                        "tag",      "patterns", "samples",  "bytes",          "unrolled",
                                        "addedPositions",       "addedPatterns", "unrollReason", "losses",
                                        "sourceShortBy"};

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, const std::function<void()>& inChild = {})
{
    RunOptions options;
    options.directory = dir.path().string();
    options.timeLimit = 60;
    options.inChild = inChild;
    return runProgram(args, options);
}

// Every line of the output parsed, each a JSON object of the report's fields in their order.
std::vector<JsonValue> jsonLines(const std::string& output)
{
    std::vector<JsonValue> lines;
    EXPECT_TRUE(output.empty() || output.back() == '\n') << output;
    std::size_t start = 0;
    for (std::size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', start)) {
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        EXPECT_TRUE(isValidUtf8(line)) << line;
        const std::optional<JsonValue> value = parseJson(line);
        EXPECT_TRUE(value && value->kind == JsonValue::Kind::object) << line;
        if (!value)
            continue;
        EXPECT_EQ(value->keys(), kKeys) << line;
        lines.push_back(*value);
    }
    return lines;
}

// The lines of a -v report, without the "DOD2IZU: <source>: " in front; `source` gets the source they name.
std::vector<std::string> reportLines(const std::string& errors, std::string& source)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = errors.find('\n'); end != std::string::npos; end = errors.find('\n', start)) {
        const std::string line = errors.substr(start, end - start);
        start = end + 1;
        const std::size_t named = line.find(": ", 9);
        source = line.substr(9, named - 9);
        lines.push_back(line.substr(named + 2));
    }
    return lines;
}

// The number that follows `after` in `text`.
long numberAfter(const std::string& text, const std::string& after)
{
    const std::size_t at = text.find(after);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + after.size(), nullptr, 10);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The sample progress lines whose converted length is not 0.
std::size_t samplesWithData(const std::string& console)
{
    std::size_t count = 0;
    for (std::size_t at = console.find("sample "); at != std::string::npos; at = console.find("sample ", at + 1)) {
        if (at == 0 || (console[at - 1] != '\r' && console[at - 1] != '\n'))
            continue;                  // "15-sample module"
        const std::size_t colon = console.find(':', at);
        if (std::strtol(console.c_str() + colon + 1, nullptr, 10) > 0)
            ++count;
    }
    return count;
}

// The loss entry tells what its line tells: the kind first, then its count, then its first place.
void expectLossMatchesLine(const JsonValue& loss, const std::string& line)
{
    const std::string& kind = loss["kind"].text;
    ASSERT_EQ(line.rfind(kind, 0), 0u) << line;
    std::string rest = line.substr(kind.size());
    // Where the source ends is told as where the bytes missing are from.
    const bool endsEarly = kind == "source ends early";
    if (!loss["count"].isNull()) {
        const std::string count = ": " + std::to_string(loss["count"].number) + " ";
        EXPECT_EQ(rest.rfind(count, 0), 0u) << line;
        EXPECT_NE(rest.find(endsEarly ? " missing, from " : ", first at "), std::string::npos) << line;
    } else {
        EXPECT_EQ(rest.find(':'), rest.find(": pattern 255")) << line;   // no count but the song cut's detail
    }
    const JsonValue& first = loss["first"];
    if (first.isNull()) {
        EXPECT_EQ(rest.find(" at "), std::string::npos) << line;
        return;
    }
    std::string place;
    for (const auto& [name, value] : first.fields)
        place += (place.empty() ? "" : ", ") + name + " " + std::to_string(value.number);
    EXPECT_NE(rest.find((endsEarly ? " from " : " at ") + place), std::string::npos) << line << " against " << place;
}

// A line tells what the console and the -v report of the same run tell;
// `target` is the target that run wrote, `written` where it stands.
void expectLineMatchesConsole(const JsonValue& json, const RunResult& console, const std::string& target,
                              const std::string& written)
{
    const std::string& outcome = json["outcome"].text;
    const bool converted = outcome == "converted";
    EXPECT_EQ(converted, console.output.ends_with("Successfully converted.\r\n")) << console.output;
    EXPECT_EQ(outcome == "skipped", console.output.ends_with("VRN file exists, not replaced.\r\n")) << console.output;
    EXPECT_EQ(json["target"].isNull(), !converted);
    if (converted) {
        EXPECT_EQ(json["target"].text, target);
        EXPECT_TRUE(json["reason"].isNull());
    } else {
        // The closing line, and the system's reason after it where -q gives one.
        const std::string closing = console.output.substr(0, console.output.size() - 2);
        EXPECT_TRUE(json["reason"].text.starts_with(closing.substr(closing.rfind('\n') + 1))) << json["reason"].text;
    }

    // The recognition line, or a refusal's line, names the channels and the tag.
    if (console.output.starts_with("converting ")) {
        const std::string tag = json["tag"].isNull() ? "15-sample module" : json["tag"].text;
        const std::string shown = tag.back() == '.' ? tag.substr(0, 3) : tag;
        EXPECT_EQ(console.output.rfind("converting " + std::to_string(json["channels"].number) + " channel " + shown +
                                           "...\r\n", 0),
                  0u)
            << console.output;
    } else if (console.output.find(" module: more channels than ") != std::string::npos) {
        EXPECT_EQ(console.output.rfind(std::to_string(json["channels"].number) + " channel " + json["tag"].text, 0), 0u);
    } else {
        EXPECT_TRUE(json["channels"].isNull());
        EXPECT_TRUE(json["tag"].isNull());
    }

    if (!converted) {
        for (const char* key : {"patterns", "samples", "bytes", "unrolled", "addedPositions", "addedPatterns",
                                "unrollReason", "losses", "sourceShortBy"})
            EXPECT_TRUE(json[key].isNull()) << key;
        return;
    }
    EXPECT_EQ(static_cast<std::size_t>(json["patterns"].number), occurrences(console.output, "patterns : "));
    EXPECT_EQ(static_cast<std::size_t>(json["samples"].number), samplesWithData(console.output));
    EXPECT_EQ(static_cast<std::size_t>(json["bytes"].number), fs::file_size(written));

    std::string source;
    std::vector<std::string> lines = reportLines(console.errors, source);
    EXPECT_EQ(json["source"].text, source);
    ASSERT_FALSE(lines.empty());
    // The report's last kind tells the bytes a source lacked; a whole source lacks none.
    const bool endsEarly = lines.back().starts_with("source ends early: ");
    EXPECT_EQ(json["sourceShortBy"].number, endsEarly ? numberAfter(lines.back(), "early: ") : 0) << lines.back();
    const JsonValue& unrolled = json["unrolled"];
    if (lines[0].starts_with("song unrolled: ")) {
        EXPECT_TRUE(unrolled.boolean);
        EXPECT_EQ(numberAfter(lines[0], "unrolled: "), json["addedPositions"].number);
        EXPECT_EQ(numberAfter(lines[0], ", "), json["addedPatterns"].number);
        EXPECT_TRUE(json["unrollReason"].isNull());
        lines.erase(lines.begin());
    } else if (lines[0].starts_with("song not unrolled: ")) {
        EXPECT_EQ(unrolled.kind, JsonValue::Kind::boolean);
        EXPECT_FALSE(unrolled.boolean);
        EXPECT_EQ("song not unrolled: " + json["unrollReason"].text, lines[0]);
        EXPECT_TRUE(json["addedPositions"].isNull());
        lines.erase(lines.begin());
    } else {
        EXPECT_TRUE(unrolled.isNull());
        EXPECT_TRUE(json["unrollReason"].isNull());
    }
    const std::vector<JsonValue>& losses = json["losses"].items;
    if (lines == std::vector<std::string>{"everything carried over"}) {
        EXPECT_EQ(json["losses"].kind, JsonValue::Kind::array);
        EXPECT_TRUE(losses.empty());
        return;
    }
    ASSERT_EQ(losses.size(), lines.size()) << console.errors;
    for (std::size_t i = 0; i < lines.size(); ++i)
        expectLossMatchesLine(losses[i], lines[i]);
}

// Something lost of every form of place: cells, samples, the title, a position.
Bytes lossyModule()
{
    ModuleBuilder module;
    module.title("lost");
    module.order(0, 0).order(1, 255);
    module.cell(0, 0, 0, 428, 1).cell(0, 3, 1, 0, 0, 0x8, 0x80).cell(0, 9, 1, 0, 0, 0x8, 0x10);
    module.cell(0, 5, 2, 0, 0, 0xF, 0x96);
    module.sample(1).data = rampData(100);
    module.sample(2).data = rampData(60);
    module.sample(2).finetune = 2;
    return module.bytes();
}

// Unrolled, rows of 7 and 6 ticks on rows whose eight cells all hold commands: the timing is off.
Bytes timingOffModule()
{
    ModuleBuilder module("8CHN", 8);
    module.cell(0, 0, 0, 0, 0, 0xF, 0x70);
    for (int row = 1; row < 64; ++row) {
        for (int channel = 0; channel < 8; ++channel)
            module.cell(0, row, channel, 0, 0, 0xC, 0x20);
    }
    module.sample(1).data = rampData(40);
    return module.bytes();
}

// A module 30 bytes short of its sample data.
Bytes cutShort(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end() - 30};
}

struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string file;                  // written with `bytes` into the run's directory; empty: none
    Bytes bytes;
    std::string argument;
    const char* outcome;
    std::string target;                // the target the run writes
};

std::vector<Case> cases()
{
    ModuleBuilder fifteen;
    fifteen.cell(0, 0, 0, 428, 1);
    fifteen.sample(1).data = rampData(80);
    ModuleBuilder eight("8CHN", 8);
    eight.order(0, 1).order(1, 0);
    eight.cell(1, 0, 6, 428, 1);
    eight.sample(1).data = rampData(40);
    return {
        {"losses", {}, "lossy.mod", lossyModule(), "lossy", "converted", "lossy.VRN"},
        {"losses, not unrolled", {"-u"}, "lossy.mod", lossyModule(), "lossy.mod", "converted", "lossy.VRN"},
        {"unrolled", {"-u"}, "timing.MOD", timingOffModule(), "timing", "converted", "timing.VRN"},
        {"nothing lost", {"--unroll"}, "clean.MOD", smallModule(), "clean", "converted", "clean.VRN"},
        {"a source that ends early", {}, "short.MOD", cutShort(smallModule()), "short", "converted", "short.VRN"},
        {"a 15-sample module", {}, "old.mod", fifteen.fifteenSampleBytes(), "old", "converted", "old.VRN"},
        {"FLT8", {"-t", "out"}, "pairs.MOD", eight.pairedHalvesBytes("FLT8"), "pairs", "converted", "out/pairs.VRN"},
        {"-o", {"-o", "named.vrn"}, "clean.MOD", smallModule(), "clean", "converted", "named.vrn"},
        {"too many channels", {}, "wide.MOD", smallModule("24CH", 24), "wide", "failed", ""},
        {"no module", {}, "bad.MOD", Bytes(1084, 0x55), "bad", "failed", ""},
        {"no source", {}, "", {}, "missing", "failed", ""},
        {"a target that is there", {"-n"}, "clean.MOD", smallModule(), "clean", "skipped", ""},
    };
}

// The case's files, in a directory of its own: the module, and for -n an old target.
void prepare(const TempDir& dir, const Case& c)
{
    fs::create_directory(dir.file("out"));
    if (!c.file.empty())
        writeFile(dir.file(c.file), c.bytes);
    if (std::find(c.options.begin(), c.options.end(), "-n") != c.options.end())
        writeFile(dir.file("clean.VRN"), {1, 2, 3});
}

std::vector<std::string> withOptions(std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

} // namespace

TEST(JsonReport, EachModuleALineThatTellsWhatTheConsoleTells)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        TempDir scripted;
        TempDir shown;
        TempDir quiet;
        for (const TempDir* dir : {&scripted, &shown, &quiet})
            prepare(*dir, c);
        const RunResult json = runIn(scripted, withOptions({"--json"}, withOptions(c.options, {c.argument})));
        const RunResult console = runIn(shown, withOptions({"-v"}, withOptions(c.options, {c.argument})));
        const RunResult failures = runIn(quiet, withOptions({"-q"}, withOptions(c.options, {c.argument})));

        EXPECT_EQ(json.status, console.status);
        const std::vector<JsonValue> lines = jsonLines(json.output);
        ASSERT_EQ(lines.size(), 1u) << json.output;
        const JsonValue& line = lines[0];
        EXPECT_EQ(line["outcome"].text, c.outcome);
        // Standard error is as with -q: a failure's line, and no report; the reason is the line's message.
        EXPECT_EQ(json.errors, failures.errors);
        if (line["outcome"].text == "failed") {
            EXPECT_TRUE(failures.errors.ends_with(": " + line["reason"].text + "\n")) << failures.errors;
        }
        expectLineMatchesConsole(line, console, c.target, shown.file(c.target));
        if (c.file.empty()) {
            EXPECT_EQ(line["source"].text, c.argument);
        }
        // The same target as the console's run, by its bytes but for the date.
        if (!c.target.empty()) {
            EXPECT_TRUE(sameConversion(readFile(scripted.file(c.target)), readFile(shown.file(c.target))));
        }
    }
}

TEST(JsonReport, ARunOfSeveralModulesPrintsTheirLinesAndNothingElse)
{
    const auto prepareAll = [](const TempDir& dir) {
        writeFile(dir.file("clean.MOD"), smallModule());
        writeFile(dir.file("lossy.mod"), lossyModule());
        writeFile(dir.file("bad.MOD"), Bytes(1084, 0x55));
    };
    TempDir dir;
    prepareAll(dir);
    // -v and -q change nothing: the lines are the run's only output, the failures its only errors.
    const RunResult run = runIn(dir, {"--json", "-v", "clean", "lossy", "missing", "bad", "-q", "clean"});
    EXPECT_EQ(run.status, 1);
    const std::vector<JsonValue> lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 5u) << run.output;
    std::vector<std::string> outcomes;
    for (const JsonValue& line : lines)
        outcomes.push_back(line["outcome"].text);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"converted", "converted", "failed", "failed", "failed"}));
    EXPECT_EQ(lines[4]["reason"].text, "VRN file already written by this run.");
    EXPECT_EQ(run.errors, "DOD2IZU: missing: MOD file not found. (No such file or directory)\n"
                          "DOD2IZU: bad: Not an regonised MOD module.\n"
                          "DOD2IZU: clean: clean.VRN: VRN file already written by this run.\n");

    // Each module's line is the line of a run on it alone: nothing of one reaches the next.
    std::size_t at = 0;
    for (const std::string name : {"clean", "lossy", "missing", "bad"}) {
        TempDir alone;
        prepareAll(alone);
        const RunResult single = runIn(alone, {"--json", name});
        EXPECT_EQ(run.output.substr(at, single.output.size()), single.output) << name;
        at += single.output.size();
    }
}

TEST(JsonReport, NamesAsTheyAreAndBytesThatAreNoTextAsTheConsoleShowsThem)
{
    TempDir dir;
    const std::string latin1 = "caf\xE9.mod";
    const std::string awkward = "new\nline \"quoted\" back\\slash\ttab \xC3\xA9.mod";
    writeFile(dir.file(latin1), smallModule());
    writeFile(dir.file(awkward), smallModule());
    const RunResult run = runIn(dir, {"--json", latin1, awkward});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::vector<JsonValue> lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_EQ(lines[0]["source"].text, "caf\\xE9.mod");
    EXPECT_EQ(lines[0]["target"].text, "caf\\xE9.VRN");
    // Valid UTF-8 is the name itself, control characters and all, escaped as JSON escapes them.
    EXPECT_EQ(lines[1]["source"].text, awkward);
    EXPECT_EQ(lines[1]["target"].text, "new\nline \"quoted\" back\\slash\ttab \xC3\xA9.VRN");
    EXPECT_NE(run.output.find(R"("new\nline \"quoted\" back\\slash\ttab )"), std::string::npos) << run.output;
}

TEST(JsonReport, GoesWithEveryOptionButTheModuleOnStandardOutput)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool fromInput;                // standard input is clean.MOD
        int status;
        std::string target;            // the line's target; empty: no line
    };
    const Case cases[] = {
        {"-o -", {"--json", "-o", "-", "clean"}, false, 2, ""},
        {"standard input to standard output", {"--json", "-"}, true, 2, ""},
        {"standard input to a file", {"--json", "-o", "in.vrn", "-"}, true, 0, "in.vrn"},
        {"a dry run", {"--json", "--dry-run", "-t", "out", "clean"}, false, 0, "out/clean.VRN"},
        {"no module", {"--json"}, false, 0, ""},
        {"no module but an empty name", {"--json", ""}, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("clean.MOD"), smallModule());
        fs::create_directory(dir.file("out"));
        const std::string input = dir.file("clean.MOD");
        const RunResult run = runIn(dir, c.args, [&] {
            if (!c.fromInput)
                return;
            const int fd = ::open(input.c_str(), O_RDONLY);
            ::dup2(fd, 0);
            ::close(fd);
        });
        EXPECT_EQ(run.status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, "DOD2IZU: cannot combine --json and the module on standard output ('-o -', or '-' "
                                  "without -o)\nTry 'DOD2IZU --help' for more information.\n");
            EXPECT_EQ(dir.entries(), (Entries{"clean.MOD", "out"}));
            continue;
        }
        EXPECT_EQ(run.errors, "");
        const std::vector<JsonValue> lines = jsonLines(run.output);
        if (c.target.empty()) {
            EXPECT_TRUE(lines.empty()) << run.output;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0]["source"].text, c.fromInput ? "-" : "clean.MOD");
        EXPECT_EQ(lines[0]["target"].text, c.target);
        EXPECT_EQ(static_cast<std::size_t>(lines[0]["bytes"].number), kSmallTargetSize);
        // A dry run's target is the one that would be written.
        EXPECT_EQ(fs::exists(dir.file(c.target)), c.target != "out/clean.VRN");
    }
}

TEST(JsonReport, AWalkGivesALineForEachModuleAndAFailureItsReason)
{
    TempDir dir;
    for (const char* sub : {"songs", "songs/locked", "songs/sub", "out"})
        fs::create_directory(dir.file(sub));
    writeFile(dir.file("songs/a.mod"), smallModule());
    writeFile(dir.file("songs/bad.mod"), Bytes(1084, 0x55));
    writeFile(dir.file("songs/locked/c.mod"), smallModule());
    writeFile(dir.file("songs/sub/b.MOD"), smallModule());
    // Where the tree's subdirectory would be mirrored stands a file.
    writeFile(dir.file("out/sub"), {1});
    handOver(dir, runAsUser());
    const std::string locked = dir.file("songs/locked");
    ::chmod(locked.c_str(), 0);
    const std::optional<int> user = userLockedOut(locked);
    if (!user)
        GTEST_SKIP() << "no user here for whom a directory of mode 0 cannot be read";
    const RunResult run = runToolIn(dir.path().string(), {"--json", "-r", "-t", "out", "songs"}, *user);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    // Each line's source, target, outcome and reason, a null as "null".
    const std::vector<std::vector<std::string>> expected = {
        {"songs/a.mod", "out/a.VRN", "converted", "null"},
        {"songs/bad.mod", "null", "failed", "Not an regonised MOD module."},
        {"songs/locked", "null", "failed", "Directory could not be read. (Permission denied)"},
        {"songs/sub/b.MOD", "null", "failed", "VRN file could not be created. (Not a directory)"},
    };
    const auto text = [](const JsonValue& value) { return value.isNull() ? std::string("null") : value.text; };
    std::vector<std::vector<std::string>> got;
    for (const JsonValue& line : jsonLines(run.output))
        got.push_back({text(line["source"]), text(line["target"]), text(line["outcome"]), text(line["reason"])});
    EXPECT_EQ(got, expected) << run.output;
    // Standard error is as with -q, which names the target of a target's failure.
    EXPECT_EQ(run.errors, "DOD2IZU: songs/bad.mod: Not an regonised MOD module.\n"
                          "DOD2IZU: songs/locked: Directory could not be read. (Permission denied)\n"
                          "DOD2IZU: songs/sub/b.MOD: out/sub/b.VRN: VRN file could not be created. (Not a directory)\n");

    // Without -r, a directory is no source, and says so.
    const RunResult named = runToolIn(dir.path().string(), {"--json", "songs"}, *user);
    const std::vector<JsonValue> alone = jsonLines(named.output);
    ASSERT_EQ(alone.size(), 1U) << named.output;
    EXPECT_EQ(alone[0]["source"].text, "songs");
    EXPECT_EQ(alone[0]["reason"].text, "MOD file not found. (Is a directory)");
}
