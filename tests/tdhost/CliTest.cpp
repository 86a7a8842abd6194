// The tdhost command line: its JSON output and its error handling.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {

// Runs the tdhost binary through the shell once per case, with stdout and stderr sent to temporary
// files, and checks what comes back: the JSON record from info, one JSON object per cook from
// cook, one-line errors with status 1 or 2, the --fail-on-error status, plain-text summaries and
// SVG pictures. runCli builds the quoted command, gathers both streams and the exit status into a
// CliRun, and parses each stdout line shaped like a JSON object. The binary and plug-ins come from
// build-defined paths such as TDHOST_CLI and FIXTURE_CHOP, and writeFile puts input CSVs next to
// the captured output in the test temp folder.
struct CliRun {
    // Exit code of the shell, or -1 when it did not exit normally, for example when killed by a
    // signal.
    int status = -1;
    std::string out;
    std::string err;
    // Only lines that start with '{' and end with '}' are parsed, so summaries, help text and the
    // info record leave this empty.
    std::vector<json> lines; // stdout parsed line by line
};

// Wraps s in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen): a'b becomes 'a'\''b'. This keeps spaces, line breaks, '@' and control bytes in
// arguments intact, which the error and escaping cases need.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads a whole file into a string; a file that cannot be opened gives an empty string, so the SVG
// checks fail rather than crash when a picture is missing.
std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The process id keeps runs of this test binary that share a temp folder from overwriting each
// other's files.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "tdhost_cli_" + std::to_string(::getpid()) + "_" + name;
}

CliRun runCli(const std::vector<std::string>& args) {
    // Each call takes a fresh number, so a run never reads output captured by an earlier run.
    static int counter = 0;
    std::string base = tempPath("run" + std::to_string(++counter));
    std::string cmd = quote(TDHOST_CLI);
    for (const std::string& a : args)
        cmd += " " + quote(a);
    // Files instead of pipes keep stdout and stderr apart and let a large output finish without
    // anyone reading it.
    cmd += " >" + quote(base + ".out") + " 2>" + quote(base + ".err");
    int rc = std::system(cmd.c_str());
    CliRun r;
    // WEXITSTATUS only means something when WIFEXITED holds; otherwise -1 marks the run as
    // abnormal, which no case expects.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    std::istringstream lines(r.out);
    // A line with the braces but broken JSON makes json::parse throw, failing the test instead of
    // silently dropping that cook.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{' && line.back() == '}')
            r.lines.push_back(json::parse(line));
    return r;
}

std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = tempPath(name);
    // The unnamed ofstream is destroyed at the end of this statement, so the text is flushed and
    // closed before the path is handed to the CLI.
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(TdhostCli, InfoPrintsTheRecordAndParameters) {
    // info prints one JSON document rather than one object per line, so it is parsed from the
    // whole of r.out.
    CliRun r = runCli({"info", FIXTURE_CHOP});
    ASSERT_EQ(r.status, 0) << r.err;
    json j = json::parse(r.out);
    EXPECT_EQ(j["kind"], "CHOP");
    EXPECT_EQ(j["apiVersion"], 8);
    EXPECT_EQ(j["opType"], "Fixturechop");
    EXPECT_EQ(j["opLabel"], "Fixture CHOP");
    EXPECT_EQ(j["maxInputs"], 1);
    EXPECT_EQ(j["cookOnStart"], true);
    // Nine accepted parameters, Label through Misbehave in the order the fixture appends them; the
    // duplicate Gain and the invalid name show up only under refusedParameters.
    ASSERT_EQ(j["parameters"].size(), 9u);
    json gain = j["parameters"][1];
    EXPECT_EQ(gain["name"], "Gain");
    EXPECT_EQ(gain["kind"], "float");
    // Numeric settings come as arrays with one entry per component, so a one-component float gives
    // [1.5].
    EXPECT_EQ(gain["default"], json::array({1.5}));
    EXPECT_EQ(gain["max"], json::array({10.0}));
    EXPECT_EQ(gain["clampMax"], json::array({true}));
    EXPECT_EQ(gain["sliderMax"], json::array({5.0}));
    EXPECT_EQ(j["parameters"][0]["default"], "hello");
    EXPECT_EQ(j["parameters"][7]["kind"], "pulse");
    EXPECT_EQ(j["refusedParameters"][0]["reason"], "InvalidName");

    // The SOP fixture reports its own API version, and its File parameter defaults to an empty
    // string.
    CliRun s = runCli({"info", FIXTURE_SOP});
    ASSERT_EQ(s.status, 0) << s.err;
    json js = json::parse(s.out);
    EXPECT_EQ(js["kind"], "SOP");
    EXPECT_EQ(js["apiVersion"], 2);
    EXPECT_EQ(js["parameters"][0]["kind"], "file");
    EXPECT_EQ(js["parameters"][0]["default"], "");
}

TEST(TdhostCli, CookSequenceWithParametersPulsesInputAndDisconnect) {
    // Five rows of two channels; with --samples-per-cook 2 the cooks get rows 1-2, rows 3-4, row
    // 5, and then nothing.
    std::string csv = writeFile("seq.csv", "x1,y1\n1,10\n2,20\n3,30\n4,40\n5,50\n");
    CliRun r = runCli({"cook",
                       FIXTURE_CHOP,
                       "--input",
                       csv,
                       "--rate",
                       "100",
                       "--samples-per-cook",
                       "2",
                       "--cooks",
                       "5",
                       "--disconnect@5",
                       "--par",
                       "Gain=2",
                       "--par",
                       "Gain=5@3",
                       "--pulse",
                       "Reset@2",
                       "--pulse",
                       "Reset@4",
                       "--par",
                       "Count=9"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 5u) << r.out;
    struct Expect {
        double samples, sum, gain, pulses, connected;
    };
    // Traced per cook: cook 1 sums 1+10+2+20=33, cook 2 sums 3+30+4+40=77, cook 3 gets only row 5
    // (5+50=55), cook 4 is still connected but has no rows left, and --disconnect@5 removes the
    // input for cook 5. Gain is 2 until Gain=5@3 takes over at cook 3, and the Reset pulses
    // pressed before cooks 2 and 4 raise the count to 1 and then 2.
    const Expect e[] = {
        {2, 33, 2, 0, 1}, {2, 77, 2, 1, 1}, {1, 55, 5, 1, 1}, {0, 0, 5, 2, 1}, {0, 0, 5, 2, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("cook " + std::to_string(i + 1));
        const json& c = r.lines[size_t(i)];
        EXPECT_EQ(c["cook"], i + 1);
        EXPECT_EQ(c["info"]["samples"], e[i].samples);
        EXPECT_EQ(c["info"]["sum"], e[i].sum);
        EXPECT_EQ(c["info"]["gain"], e[i].gain);
        EXPECT_EQ(c["info"]["pulses"], e[i].pulses);
        EXPECT_EQ(c["info"]["connected"], e[i].connected);
        EXPECT_EQ(c["info"]["count"], 4); // clamped from 9
        // The fixture resets its rate every cook, so it reads 0 once the input is gone.
        EXPECT_EQ(c["info"]["rate"], e[i].connected ? 100.0 : 0.0);
    }
    const json& first = r.lines[0];
    EXPECT_EQ(first["warning"], "");
    EXPECT_EQ(first["error"], "");
    EXPECT_EQ(first["infoPopup"], "cooked 1 times");
    EXPECT_EQ(first["infoDAT"], json::parse(R"([["label","hello"],["input","x1,y1"]])"));
    // Count 4 gives channels out1 to out4; out4 holds gain*4 plus the sample index, so 2*4+0=8 and
    // 2*4+1=9.
    EXPECT_EQ(first["output"]["sampleRate"], 30.0);
    EXPECT_EQ(first["output"]["numSamples"], 2);
    EXPECT_EQ(first["output"]["channels"]["out4"], json::parse("[8.0, 9.0]"));
    // Only cook 5 has no input connected, so only it carries the warning.
    EXPECT_EQ(r.lines[4]["warning"], "no input");
    // The fixture sets only cookEveryFrame; the other general fields keep the values the host
    // preset.
    EXPECT_EQ(first["general"],
              json::parse(R"({"cookEveryFrame":true,"cookEveryFrameIfAsked":false,)"
                          R"("timeslice":false,"inputMatchIndex":0})"));
}

TEST(TdhostCli, CookWithoutInputConnectsNothing) {
    // Options may come before the plug-in; each --par and --pulse takes one value.
    CliRun r =
        runCli({"cook", "--par", "Gain=2", "--pulse", "Reset@2", FIXTURE_CHOP, "--cooks", "2"});
    // No --input, so both cooks run with nothing connected, and the pulse set for cook 2 is
    // pressed before that cook, not before cook 1.
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1]["info"]["connected"], 0.0);
    EXPECT_EQ(r.lines[1]["info"]["cooks"], 2.0);
    EXPECT_EQ(r.lines[0]["info"]["pulses"], 0.0);
    EXPECT_EQ(r.lines[1]["info"]["pulses"], 1.0);
    EXPECT_EQ(r.lines[1]["info"]["gain"], 2.0);
}

TEST(TdhostCli, CookOfASopPrintsTheGeometry) {
    // The '@' in the File value is followed by text rather than a cook number, so the pop-up shows
    // the whole path.
    CliRun r = runCli({"cook", FIXTURE_SOP, "--par", "Points=5", "--par", "File=/tmp/a@b.ild",
                       "--pulse", "Reload@2", "--cooks", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.lines.size(), 2u);
    const json& g = r.lines[0]["geometry"];
    EXPECT_EQ(r.lines[0]["directToGPU"], false);
    // The host presets the GPU path and cooking while asked; the fixture turned both off.
    EXPECT_EQ(r.lines[0]["general"],
              json::parse(R"({"cookEveryFrame":false,"cookEveryFrameIfAsked":false,)"
                          R"("directToGPU":false})"));
    EXPECT_EQ(g["numPoints"], 5);
    // Five points split into one strip of three and one of two.
    EXPECT_EQ(g["lineStrips"], json::parse("[[0,1,2],[3,4]]"));
    EXPECT_EQ(g["points"][1]["P"], json::parse("[0.25, 0.5, -0.25]"));
    EXPECT_EQ(g["points"][1]["N"], json::parse("[0.0, 0.0, 1.0]"));
    EXPECT_EQ(g["points"][2]["Cd"], json::parse("[0.0, 0.0, 0.0, 0.0]"));
    EXPECT_EQ(g["points"][3]["attribs"]["Weight"], 1.5);
    EXPECT_EQ(g["bbox"], json::parse(R"({"min":[-1.0,-1.0,-1.0],"max":[1.0,1.0,1.0]})"));
    // Reload@2 is pressed just before cook 2, so only that cook counts it.
    EXPECT_EQ(r.lines[0]["info"]["reloads"], 0.0);
    EXPECT_EQ(r.lines[1]["info"]["reloads"], 1.0);
    EXPECT_EQ(r.lines[0]["infoPopup"], "File: /tmp/a@b.ild\n");
    // A SOP has no info DAT and no channel output, so infoDAT is null and the output key is
    // absent.
    EXPECT_EQ(r.lines[0]["infoDAT"], nullptr);
    EXPECT_FALSE(r.lines[0].contains("output"));
}

TEST(TdhostCli, ErrorsGiveOneLineAndAFailingStatus) {
    // good and bad differ only in row 3, where 'zz' is not a number.
    std::string good = writeFile("good.csv", "x,y\n1,2\n");
    std::string bad = writeFile("bad.csv", "x,y\n1,2\n3,zz\n");
    // An escape sequence, a byte that is not UTF-8 and a C1 control in a value;
    // a bell and a printable UTF-8 letter in a channel name.
    std::string hostile = writeFile("hostile.csv", "x,y\x07\xc3\xa9\n1,\x1b[2J\xff\xc2\x85\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {"missing plug-in",
         {"info", "/nonexistent/Nothing.so"},
         "tdhost: cannot load plug-in '/nonexistent/Nothing.so': no such file",
         1},
        {"empty plug-in path", {"info", ""}, "tdhost: cannot load plug-in '': no such file", 1},
        {"missing entry point",
         {"info", FIXTURE_NO_CREATE},
         "tdhost: cannot load plug-in '" + std::string(FIXTURE_NO_CREATE) +
             "': missing entry point CreateCHOPInstance",
         1},
        {"wrong API version",
         {"cook", FIXTURE_CHOP_OLD_API},
         "tdhost: cannot load plug-in '" + std::string(FIXTURE_CHOP_OLD_API) +
             "': CHOP API version 7, this host supports 8",
         1},
        {"unknown parameter",
         {"cook", FIXTURE_CHOP, "--par", "Nosuch=1"},
         "tdhost: --par 'Nosuch=1': unknown parameter Nosuch",
         1},
        {"bad value",
         {"cook", FIXTURE_CHOP, "--par", "Gain=abc@2"},
         "tdhost: --par 'Gain=abc@2': bad value 'abc' for parameter Gain: expected a number\n",
         1},
        {"no value",
         {"cook", FIXTURE_CHOP, "--par", "Gain"},
         "tdhost: --par 'Gain': expected Name=value[@COOK]\n",
         1},
        {"cook zero",
         {"cook", FIXTURE_CHOP, "--par", "Scanrate=5000@0"},
         "tdhost: --par 'Scanrate=5000@0': bad cook number 0: cooks count from 1\n",
         1},
        {"pulse a number",
         {"cook", FIXTURE_CHOP, "--pulse", "Gain@1"},
         "tdhost: --pulse 'Gain@1': parameter Gain is not a pulse\n",
         1},
        {"pulse before cook zero",
         {"cook", FIXTURE_CHOP, "--pulse", "Reset@0"},
         "tdhost: --pulse 'Reset@0': bad cook number 0: cooks count from 1\n",
         1},
        {"unknown pulse",
         {"cook", FIXTURE_CHOP, "--pulse", "Nosuch@1"},
         "tdhost: --pulse 'Nosuch@1': unknown parameter Nosuch\n",
         1},
        {"disconnect before cook one",
         {"cook", FIXTURE_CHOP, "--disconnect@0"},
         "tdhost: --disconnect@0: cooks count from 1\n",
         1},
        {"pictures into no folder",
         {"cook", FIXTURE_SOP, "--svg", ""},
         "tdhost: --svg '': expected a folder name\n",
         1},
        {"line break in an argument",
         {"cook", FIXTURE_CHOP, "--par", "Gain=1\n2"},
         "tdhost: --par 'Gain=1\\n2': bad value '1\\n2' for parameter Gain: expected a number\n",
         1},
        {"control characters and stray bytes from the input file",
         {"cook", FIXTURE_CHOP, "--input", hostile, "--rate", "1", "--samples-per-cook", "1"},
         "tdhost: " + hostile +
             ":2: bad number '\\x1B[2J\\xFF\\xC2\\x85' for channel y\\x07\xc3\xa9\n",
         1},
        {"no cooks",
         {"cook", FIXTURE_CHOP, "--cooks", "0"},
         "tdhost: --cooks must be at least 1",
         1},
        {"missing input",
         {"cook", FIXTURE_CHOP, "--input", "/nonexistent/in.csv", "--rate", "1",
          "--samples-per-cook", "1"},
         "tdhost: cannot read input '/nonexistent/in.csv': no such file",
         1},
        {"bad input",
         {"cook", FIXTURE_CHOP, "--input", bad, "--rate", "1", "--samples-per-cook", "1"},
         "tdhost: " + bad + ":3: bad number 'zz' for channel y",
         1},
        {"input without rate",
         {"cook", FIXTURE_CHOP, "--input", good},
         "tdhost: --input needs --rate and --samples-per-cook",
         1},
        {"negative samples per cook",
         {"cook", FIXTURE_CHOP, "--input", good, "--rate", "1", "--samples-per-cook", "-1"},
         "tdhost: --samples-per-cook must not be negative",
         1},
        {"input to a SOP",
         {"cook", FIXTURE_SOP, "--input", good, "--rate", "1", "--samples-per-cook", "1"},
         "tdhost: plug-in Fixturesop takes no inputs",
         1},
        {"throwing operator",
         {"cook", FIXTURE_CHOP, "--par", "Label=throw"},
         "tdhost: plug-in fault: execute threw: fixture asked to throw",
         1},
        {"bad toggle",
         {"cook", FIXTURE_CHOP, "--par", "Enable=maybe"},
         "tdhost: --par 'Enable=maybe': bad value 'maybe' for parameter Enable: expected on/off, "
         "true/false, yes/no or 1/0\n",
         1},
        {"parameter past the last cook",
         {"cook", FIXTURE_CHOP, "--par", "Gain=1@3", "--cooks", "2"},
         "tdhost: --par 'Gain=1@3' applies from cook 3, past the last cook (2)",
         1},
        {"pulse past the last cook",
         {"cook", FIXTURE_CHOP, "--pulse", "Reset@2"},
         "tdhost: --pulse 'Reset@2' presses before cook 2, past the last cook (1)",
         1},
        {"too many cooks",
         {"cook", FIXTURE_CHOP, "--cooks", "10000001"},
         "tdhost: --cooks must be at most 10000000",
         1},
        {"rate of zero",
         {"cook", FIXTURE_CHOP, "--input", good, "--rate", "0", "--samples-per-cook", "1"},
         "tdhost: --rate must be a finite positive number",
         1},
        {"negative rate",
         {"cook", FIXTURE_CHOP, "--input", good, "--rate", "-5", "--samples-per-cook", "1"},
         "tdhost: --rate must be a finite positive number",
         1},
        {"infinite rate",
         {"cook", FIXTURE_CHOP, "--input", good, "--rate", "inf", "--samples-per-cook", "1"},
         "tdhost: --rate must be a finite positive number",
         1},
        {"pictures of a CHOP",
         {"cook", FIXTURE_CHOP, "--svg", tempPath("chop-svg")},
         "tdhost: --svg draws SOP geometry; plug-in Fixturechop is a CHOP",
         1},
        {"unknown option",
         {"cook", FIXTURE_CHOP, "--bogus"},
         "tdhost: The following argument was not expected: --bogus",
         2},
        {"unknown subcommand",
         {"frob"},
         "tdhost: unknown subcommand 'frob': expected info or cook",
         2},
        {"option in place of a subcommand",
         {"--version"},
         "tdhost: unknown option '--version': expected info or cook",
         2},
        {"no subcommand", {}, "tdhost: a subcommand is required: info or cook", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Only the start of stderr is compared, so a message may carry more text after the
        // expected part.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        // Exactly one newline keeps each error on a single line, even when an argument or an input
        // value held a line break.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(TdhostCli, HelpNamesTheProgramAndPointsToTheJson) {
    // Help goes to stdout with status 0 and leaves stderr empty, unlike the errors above.
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        CliRun r = runCli({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("tdhost: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Example:\n  tdhost cook "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("tdhost/README.md"), std::string::npos) << r.out;
    }
    // Each subcommand has its own help, and the cook help must mention --fail-on-error.
    CliRun cook = runCli({"cook", "--help"});
    EXPECT_EQ(cook.status, 0);
    EXPECT_NE(cook.out.find("--fail-on-error"), std::string::npos) << cook.out;
}

TEST(TdhostCli, FailOnErrorEndsWithStatus3) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"error in a later cook", {"--par", "Label=fail@2", "--cooks", "3", "--fail-on-error"}, 3},
        {"no error", {"--cooks", "2", "--fail-on-error"}, 0},
        {"error without the flag", {"--par", "Label=fail"}, 0},
    };
    // Status 3 appears only when --fail-on-error is given and some cook sets an error;
    // Label=fail@2 sets it from cook 2 on. The error travels inside the JSON, so stderr stays
    // empty in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"cook", FIXTURE_CHOP};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun r = runCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.lines.empty()); // every cook still printed
    }
}

TEST(TdhostCli, SummaryAndPicturesOfASop) {
    // --svg writes one picture per cook into this folder, named with a three-digit cook number.
    const std::string dir = tempPath("svg");
    CliRun r = runCli({"cook", FIXTURE_SOP, "--par", "Points=5", "--par", "File=/tmp/a.ild",
                       "--cooks", "2", "--summary", "--svg", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    // --summary replaces the JSON with one text line per cook, and the pop-up's trailing line
    // break is left out.
    EXPECT_EQ(r.out, "cook 1: 5 points, 2 line strips, bbox x -1..1 y -1..1 z -1..1; pop-up "
                     "\"File: /tmp/a.ild\"\n"
                     "cook 2: 5 points, 2 line strips, bbox x -1..1 y -1..1 z -1..1; pop-up "
                     "\"File: /tmp/a.ild\"\n");
    const std::string svg = slurp(dir + "/cook-001.svg");
    EXPECT_NE(svg.find("<svg "), std::string::npos);
    EXPECT_NE(svg.find("fill=\"black\""), std::string::npos);
    // Strips [0,1,2] and [3,4]: three segments, each in its first point's colour.
    size_t lines = 0;
    for (size_t at = svg.find("<line "); at != std::string::npos; at = svg.find("<line ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    // The bbox spans -1..1, 2 units; widening it by 0.04 on each side gives an origin of -1.04 and
    // a size of 2.08.
    EXPECT_NE(svg.find("viewBox=\"-1.04 -1.04 2.08 2.08\""), std::string::npos) << svg;
    EXPECT_FALSE(slurp(dir + "/cook-002.svg").empty());
}

TEST(TdhostCli, SummaryOfAChopListsItsInformationChannels) {
    // Label=fail gives the CHOP an error, but without --fail-on-error the status stays 0; the
    // summary lists information channels by name and value, then the error text.
    CliRun r = runCli({"cook", FIXTURE_CHOP, "--par", "Label=fail", "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("cook 1: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("gain 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; error \"label says fail\"\n"), std::string::npos) << r.out;
}

TEST(TdhostCli, SummaryTextsKeepToOneLineAndEscapeControlCharacters) {
    // The fixture's pop-up names the file: "File: PATH\n".
    CliRun r =
        runCli({"cook", FIXTURE_SOP, "--par", "File=/tmp/a\x1b]0;x\x07\tb\r\nc.ild", "--summary"});
    // Traced through the expected text: ESC and BEL become \x1B and \x07, the tab becomes \t, the
    // CR LF pair inside the path becomes " | ", and the pop-up's own final line break is dropped.
    // With no Points parameter the fixture draws four points.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "cook 1: 4 points, 2 line strips, bbox x -1..1 y -1..1 z -1..1; pop-up "
                     "\"File: /tmp/a\\x1B]0;x\\x07\\tb | c.ild\"\n");
}

// Beamsight sends nothing from a cook that brings more samples than its rate;
// the host says so once, before the cooks, and still cooks them all.
TEST(TdhostCli, NotesWhenBeamsightGetsMoreThanASecondPerCook) {
    // Three rows, so no cook can get more than three samples.
    const std::string csv = writeFile("beam.csv", "x,y,r,g,b\n0,0,1,1,1\n0,0,1,1,1\n0,0,1,1,1\n");
    const std::string note = "tdhost: note: 3 samples per cook at rate 2 are more than a second: "
                             "Beamsight sends nothing from such a cook\n";
    struct Case {
        const char* name;
        const char* rate;
        const char* samplesPerCook;
        std::string err;
    } cases[] = {
        {"more samples than the rate", "2", "3", note},
        {"as many samples as the rate", "3", "3", ""},
        {"a larger slice than the file holds", "4", "10", ""},
    };
    // 3 samples at rate 2 exceed one second and get the note, while 3 at rate 3 do not. Asking for
    // 10 at rate 4 gets no note, since the file holds only 3 rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = runCli({"cook", BEAMSIGHT_PLUGIN, "--input", csv, "--rate", c.rate,
                           "--samples-per-cook", c.samplesPerCook, "--cooks", "2", "--summary"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        // Beamsight's summary lists its information channels, and both cooks are printed whether
        // or not the note appeared.
        EXPECT_EQ(r.out, "cook 1: stream_count 1, marker_count 0\n"
                         "cook 2: stream_count 1, marker_count 0\n");
    }
    // Another operator gets no such note.
    CliRun other = runCli({"cook", FIXTURE_CHOP, "--input", csv, "--rate", "2",
                           "--samples-per-cook", "3", "--summary"});
    // Same slice and rate as the first case, yet stderr stays empty.
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err, "");
}
