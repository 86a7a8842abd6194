// tdhost: loads a custom-operator plug-in and cooks it, printing JSON.
//
//   tdhost info PLUGIN
//   tdhost cook PLUGIN [--par Name=value[@COOK]]... [--pulse Name@COOK]...
//                      [--input FILE.csv --rate R --samples-per-cook K]
//                      [--disconnect@COOK] [--cooks N] [--summary] [--svg DIR]
//                      [--fail-on-error]
//
// `info` prints one JSON object (indented):
//   {"plugin", "kind": "CHOP"|"SOP", "apiVersion", "opType", "opLabel", "opIcon",
//    "minInputs", "maxInputs", "authorName", "authorEmail", "majorVersion",
//    "minorVersion", "cookOnStart",
//    "parameters": [{"name", "label", "page", "kind": float|int|toggle|pulse|string|file|folder,
//                    numeric kinds: "size", "default", "min", "max", "clampMin", "clampMax",
//                                   "sliderMin", "sliderMax" (arrays of size entries);
//                    text kinds: "default" (text)}],
//    "refusedParameters": [{"name", "reason"}]}
//
// `cook` prints one JSON object per cook, each on its own line:
//   {"cook": n (from 1),
//    "info": {channel name: value, ...},        information channels in order
//    "warning": text, "error": text, "infoPopup": text,   "" when unset
//    "infoDAT": [[cell, ...], ...] rows, or null when not offered,
//    "general": {"cookEveryFrame", "cookEveryFrameIfAsked",
//                CHOP: "timeslice", "inputMatchIndex"; SOP: "directToGPU"},
//    CHOP: "output": {"sampleRate", "numSamples", "channels": {name: [samples]}}
//    SOP:  "directToGPU": bool,
//          "geometry": {"numPoints",
//                       "points": [{"P": [x,y,z], "N": [x,y,z], "Cd": [r,g,b,a],
//                                   "attribs": {name: value or [values]}}],  (attribs only
//                                   when the operator set any)
//                       "lineStrips": [[index, ...]] (built through the geometry builder),
//                       "lines": [[index, ...]] (line strips written into GPU buffers),
//                       "triangles": [[a,b,c]],
//                       "bbox": {"min": [x,y,z], "max": [x,y,z]} or null,
//                       "refusedCalls": builder calls refused for bad indices or counts}}
// Not-a-number values print as null.
//
// --par Name=value@COOK sets the value from that cook on (no @COOK: from cook 1);
// numeric parameters with several components take comma-separated values; toggles
// take on/off. --pulse Name@COOK presses a pulse just before that cook. With --input,
// cook c gets CSV rows (c-1)*K .. c*K-1 (fewer, or none, past the end); the CSV's
// header row names the channels. --disconnect@COOK leaves the input unconnected from
// that cook on.
//
// --summary prints one line per cook in place of its JSON. --svg DIR writes
// each cook's SOP geometry to DIR/cook-NNN.svg. --fail-on-error ends with
// status 3 when any cook left a non-empty operator error.
//
// Errors print one line "tdhost: <message>" on stderr and exit with status 1
// (status 2 for a malformed command line). A message about one argument quotes
// it whole (--par 'Gain=abc@2': ...). Control characters and bytes that are not
// UTF-8, in error lines and in the texts of --summary, print as escapes (\n,
// \t, \xNN), so what a file holds cannot break the line or drive the terminal.
// Cooking Beamsight with more samples per cook than the rate adds one note on
// stderr: the operator sends nothing from such a cook.
#include "tdhost/Host.h"
#include "tdhost/InputCsv.h"
#include "tdhost/Json.h"
#include "tdhost/Svg.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using tdhost::HostError;

// More cooks than this are refused: a typing slip would otherwise keep the
// host busy for hours.
constexpr int64_t kMaxCooks = 10000000;
// Exit status of --fail-on-error when a cook left an operator error.
constexpr int kStatusOperatorError = 3;
const char* const kToggleSpellings = "on/off, true/false, yes/no or 1/0";

const char* const kUsage =
    "tdhost: loads a custom-operator plug-in, cooks it and prints what comes out as JSON.\n"
    "\n"
    "Usage:\n"
    "  tdhost info PLUGIN\n"
    "  tdhost cook PLUGIN [--par Name=value[@COOK]]... [--pulse Name@COOK]...\n"
    "                     [--input FILE.csv --rate R --samples-per-cook K]\n"
    "                     [--disconnect@COOK] [--cooks N] [--summary] [--svg DIR]\n"
    "                     [--fail-on-error]\n"
    "  tdhost cook --help      every option of cook\n"
    "\n"
    "Example:\n"
    "  tdhost cook build/tralvin/Tralvin.so --par File=picture.ild --summary --svg pictures\n"
    "\n"
    "The JSON that info and cook print is described in tdhost/README.md.\n";

struct ParSetting {
    std::string name;
    std::string value;
    int64_t cook = 1;
};

struct PulseSetting {
    std::string name;
    int64_t cook = 1;
};

// Length of the UTF-8 sequence at text[i] that encodes a printable character
// (no overlong forms, surrogates or C1 controls); 0 when there is none.
size_t printableUtf8(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code <= 0x9F)
        return 0;
    return length;
}

// The text with line breaks, other control characters and bytes that are not
// printable UTF-8 written as escapes: what a file or an argument holds cannot
// break the line or reach the terminal as a command.
std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
        } else if (size_t n = c >= 0x80 ? printableUtf8(text, i) : 0) {
            out.append(text, i, n);
            i += n;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += '\\';
            if (c == '\n') {
                out += 'n';
            } else if (c == '\r') {
                out += 'r';
            } else if (c == '\t') {
                out += 't';
            } else {
                out += 'x';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
            ++i;
        }
    }
    return out;
}

// A --par or --pulse argument's errors name the whole argument.
HostError aboutArgument(const std::string& option, const std::string& arg,
                        const std::string& problem) {
    return HostError(option + " '" + arg + "': " + problem);
}

// Reads the COOK after the last '@' of text when it is all digits. Returns
// false when there is no such suffix. Errors name arg, the whole argument of
// option.
bool splitCook(const std::string& text, std::string& head, int64_t& cook, const std::string& option,
               const std::string& arg) {
    size_t at = text.rfind('@');
    if (at == std::string::npos) return false;
    std::string tail = text.substr(at + 1);
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) return false;
    if (tail.size() > 12) throw aboutArgument(option, arg, "bad cook number " + tail);
    cook = std::stoll(tail);
    if (cook < 1)
        throw aboutArgument(option, arg, "bad cook number " + tail + ": cooks count from 1");
    head = text.substr(0, at);
    return true;
}

ParSetting parsePar(const std::string& arg) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        throw aboutArgument("--par", arg, "expected Name=value[@COOK]");
    ParSetting s;
    s.name = arg.substr(0, eq);
    std::string rest = arg.substr(eq + 1);
    if (!splitCook(rest, s.value, s.cook, "--par", arg)) s.value = rest;
    return s;
}

PulseSetting parsePulse(const std::string& arg) {
    PulseSetting s;
    if (!splitCook(arg, s.name, s.cook, "--pulse", arg)) s.name = arg;
    if (s.name.empty()) throw aboutArgument("--pulse", arg, "expected Name@COOK");
    return s;
}

int runInfo(const std::string& plugin) {
    tdhost::Operator op(plugin);
    std::cout << tdhost::infoToJson(op).dump(2, ' ', false,
                                             nlohmann::ordered_json::error_handler_t::replace)
              << std::endl;
    return 0;
}

struct CookOptions {
    std::string plugin;
    std::vector<std::string> pars;
    std::vector<std::string> pulses;
    std::string input;
    std::optional<double> rate;
    std::optional<int64_t> samplesPerCook;
    std::optional<int64_t> disconnectAt;
    int64_t cooks = 1;
    bool summary = false;
    std::optional<std::string> svgDir;
    bool failOnError = false;
};

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Lines joined by " | " (empty ones left out), so that the text stays on one
// line; other control characters print as escapes.
std::string quoted(const std::string& text) {
    std::string out, line;
    auto flush = [&] {
        if (line.empty()) return;
        if (!out.empty()) out += " | ";
        out += line;
        line.clear();
    };
    for (char c : text) {
        if (c == '\n')
            flush();
        else if (c != '\r')
            line += c;
    }
    flush();
    return "\"" + printable(out) + "\"";
}

// One line for a cook: the SOP's geometry in figures or the CHOP's
// information channels, then the texts the operator set.
std::string summaryLine(const tdhost::CookResult& r, int64_t cook) {
    std::string line = "cook " + std::to_string(cook) + ":";
    if (r.kind == tdhost::OpKind::SOP) {
        const tdhost::Geometry& g = r.geometry;
        const size_t strips = g.lineStrips.size() + g.lines.size();
        line += " " + std::to_string(g.positions.size()) + " points, " + std::to_string(strips) +
                (strips == 1 ? " line strip" : " line strips");
        if (g.boundingBox) {
            const auto& b = *g.boundingBox;
            line += ", bbox x " + number(b[0]) + ".." + number(b[3]) + " y " + number(b[1]) + ".." +
                    number(b[4]) + " z " + number(b[2]) + ".." + number(b[5]);
        } else {
            line += ", no bbox";
        }
    } else {
        for (size_t i = 0; i < r.infoChannels.size(); ++i)
            line += (i == 0 ? " " : ", ") + r.infoChannels[i].name + " " +
                    number(r.infoChannels[i].value);
    }
    if (!r.infoPopup.empty()) line += "; pop-up " + quoted(r.infoPopup);
    if (!r.warning.empty()) line += "; warning " + quoted(r.warning);
    if (!r.error.empty()) line += "; error " + quoted(r.error);
    return line;
}

void writeSvg(const std::string& dir, int64_t cook, const tdhost::Geometry& geometry) {
    char name[32];
    std::snprintf(name, sizeof name, "cook-%03lld.svg", static_cast<long long>(cook));
    const std::string path = (std::filesystem::path(dir) / name).string();
    std::ofstream out(path, std::ios::trunc);
    out << tdhost::geometryToSvg(geometry);
    out.close();
    if (!out) throw HostError("cannot write " + path);
}

// Beamsight keeps one second of samples per stream and sends nothing from a
// cook that brings more; a run that would only show that says so up front.
void noteBeamsightSilence(const tdhost::Operator& op, const tdhost::SampleTable& table, double rate,
                          int64_t samplesPerCook) {
    if (op.info().opType != "Beamsight") return;
    const uint64_t largestCook = std::min<uint64_t>(uint64_t(samplesPerCook), table.rows());
    if (!(double(largestCook) > rate)) return;
    std::cout.flush();
    std::cerr << "tdhost: note: " << largestCook << " samples per cook at rate " << number(rate)
              << " are more than a second: Beamsight sends nothing from such a cook" << std::endl;
}

// The parsed --par and --pulse arguments, in command-line order.
struct CookSettings {
    std::vector<ParSetting> pars;
    std::vector<PulseSetting> pulses;
};

// Refuses options that contradict each other or are out of range, and parses
// --par and --pulse; none of this needs the plug-in.
CookSettings checkOptions(const CookOptions& o) {
    if (o.cooks < 1) throw HostError("--cooks must be at least 1");
    if (o.cooks > kMaxCooks)
        throw HostError("--cooks must be at most " + std::to_string(kMaxCooks));
    if (o.input.empty() && (o.rate || o.samplesPerCook))
        throw HostError("--rate and --samples-per-cook need --input");
    if (!o.input.empty() && (!o.rate || !o.samplesPerCook))
        throw HostError("--input needs --rate and --samples-per-cook");
    if (o.rate && !(std::isfinite(*o.rate) && *o.rate > 0.0))
        throw HostError("--rate must be a finite positive number");
    if (o.samplesPerCook && *o.samplesPerCook < 0)
        throw HostError("--samples-per-cook must not be negative");
    if (o.disconnectAt && *o.disconnectAt < 1)
        throw HostError("--disconnect@" + std::to_string(*o.disconnectAt) + ": cooks count from 1");
    if (o.svgDir && o.svgDir->empty()) throw HostError("--svg '': expected a folder name");

    CookSettings settings;
    for (const std::string& p : o.pars)
        settings.pars.push_back(parsePar(p));
    for (const std::string& p : o.pulses)
        settings.pulses.push_back(parsePulse(p));
    return settings;
}

// Refuses every bad name or value before the first cook, then every setting
// that would never take effect: a slip, not a request.
void checkAgainstOperator(const tdhost::Operator& op, const CookOptions& o,
                          const CookSettings& settings) {
    const std::vector<ParSetting>& pars = settings.pars;
    const std::vector<PulseSetting>& pulses = settings.pulses;
    if (o.svgDir && op.info().kind != tdhost::OpKind::SOP)
        throw HostError("--svg draws SOP geometry; plug-in " + op.info().opType + " is a CHOP");
    for (size_t i = 0; i < pars.size(); ++i) {
        const ParSetting& s = pars[i];
        // A toggle's one value, with every spelling it may take named.
        const bool toggle =
            op.parameters().end() != std::find_if(op.parameters().begin(), op.parameters().end(),
                                                  [&](const tdhost::Parameter& p) {
                                                      return p.name == s.name &&
                                                             p.kind == tdhost::ParKind::Toggle;
                                                  });
        double ignored = 0;
        if (toggle && s.value.find(',') == std::string::npos &&
            !tdhost::parseToggleText(s.value, ignored))
            throw aboutArgument("--par", o.pars[i],
                                "bad value '" + s.value + "' for parameter " + s.name +
                                    ": expected " + kToggleSpellings);
        try {
            op.checkPar(s.name, s.value);
        } catch (const HostError& e) {
            throw aboutArgument("--par", o.pars[i], e.what());
        }
    }
    for (size_t i = 0; i < pulses.size(); ++i) {
        const PulseSetting& s = pulses[i];
        try {
            if (op.parameter(s.name).kind != tdhost::ParKind::Pulse)
                throw HostError("parameter " + s.name + " is not a pulse");
        } catch (const HostError& e) {
            throw aboutArgument("--pulse", o.pulses[i], e.what());
        }
    }
    for (size_t i = 0; i < pars.size(); ++i)
        if (pars[i].cook > o.cooks)
            throw HostError("--par '" + o.pars[i] + "' applies from cook " +
                            std::to_string(pars[i].cook) + ", past the last cook (" +
                            std::to_string(o.cooks) + ")");
    for (size_t i = 0; i < pulses.size(); ++i)
        if (pulses[i].cook > o.cooks)
            throw HostError("--pulse '" + o.pulses[i] + "' presses before cook " +
                            std::to_string(pulses[i].cook) + ", past the last cook (" +
                            std::to_string(o.cooks) + ")");
}

// The --input table, or none without --input.
std::optional<tdhost::SampleTable> readInput(const tdhost::Operator& op, const CookOptions& o) {
    if (o.input.empty()) return std::nullopt;
    if (op.info().maxInputs < 1)
        throw HostError("plug-in " + op.info().opType + " takes no inputs");
    tdhost::SampleTable table = tdhost::readSampleCsv(o.input);
    noteBeamsightSilence(op, table, *o.rate, *o.samplesPerCook);
    return table;
}

// Cook c's rows of the table: rows (c-1)*K .. c*K-1, fewer or none past its end.
tdhost::InputChannels inputForCook(const tdhost::SampleTable& table, double rate,
                                   int64_t samplesPerCook, int64_t cook) {
    size_t rows = table.rows();
    size_t k = size_t(samplesPerCook);
    uint64_t before = uint64_t(cook - 1);
    // Saturate: a cook past the end of the table gets no samples.
    size_t first = (k != 0 && before > rows / k) ? rows : size_t(before * k);
    return tdhost::sliceInput(table, rate, first, k);
}

// Cooks o.cooks times, each cook's settings and input first, printing each
// result as it comes. Returns the exit status.
int cookAll(tdhost::Operator& op, const CookOptions& o, const CookSettings& settings,
            const std::optional<tdhost::SampleTable>& table) {
    if (o.svgDir) {
        std::error_code ignored;
        std::filesystem::create_directories(*o.svgDir, ignored);
    }
    bool anyError = false;
    for (int64_t cook = 1; cook <= o.cooks; ++cook) {
        for (const ParSetting& s : settings.pars)
            if (s.cook == cook) op.setPar(s.name, s.value);
        bool disconnected = o.disconnectAt && cook >= *o.disconnectAt;
        if (table && !disconnected)
            op.connectInput(inputForCook(*table, *o.rate, *o.samplesPerCook, cook));
        else
            op.disconnectInput();
        for (const PulseSetting& s : settings.pulses)
            if (s.cook == cook) op.pulse(s.name);
        tdhost::CookResult r = op.cook();
        if (!r.error.empty()) anyError = true;
        if (o.summary)
            std::cout << summaryLine(r, cook) << '\n';
        else
            std::cout << tdhost::cookToJson(r, int(cook))
                             .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
        std::cout.flush();
        if (o.svgDir) writeSvg(*o.svgDir, cook, r.geometry);
    }
    return o.failOnError && anyError ? kStatusOperatorError : 0;
}

int runCook(const CookOptions& o) {
    const CookSettings settings = checkOptions(o);
    tdhost::Operator op(o.plugin);
    checkAgainstOperator(op, o, settings);
    const std::optional<tdhost::SampleTable> table = readInput(op, o);
    return cookAll(op, o, settings, table);
}

// "--disconnect@3" is one word on the command line; hand it to the parser
// as "--disconnect 3".
std::vector<std::string> normaliseArgs(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const std::string prefix = "--disconnect@";
        if (a.compare(0, prefix.size(), prefix) == 0) {
            args.push_back("--disconnect");
            args.push_back(a.substr(prefix.size()));
        } else {
            args.push_back(a);
        }
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    try {
        CLI::App app{"tdhost: load a custom-operator plug-in, cook it and print JSON", "tdhost"};
        app.require_subcommand(1);

        std::string infoPlugin;
        CLI::App* info = app.add_subcommand("info", "print the plug-in info and its parameters");
        info->add_option("PLUGIN", infoPlugin, "plug-in file")->required();

        CookOptions o;
        CLI::App* cook = app.add_subcommand("cook", "cook the operator and print each result");
        cook->add_option("PLUGIN", o.plugin, "plug-in file")->required();
        cook->add_option("--par", o.pars, "Name=value[@COOK]: set a parameter from COOK on")
            ->allow_extra_args(false);
        cook->add_option("--pulse", o.pulses, "Name@COOK: press a pulse before COOK")
            ->allow_extra_args(false);
        cook->add_option("--input", o.input, "CSV file: header row of channel names");
        cook->add_option("--rate", o.rate, "sample rate of the input");
        cook->add_option("--samples-per-cook", o.samplesPerCook, "input rows per cook");
        cook->add_option("--disconnect", o.disconnectAt,
                         "(written --disconnect@COOK) no input from COOK on");
        cook->add_option("--cooks", o.cooks,
                         "number of cooks (default 1, at most " + std::to_string(kMaxCooks) + ")");
        cook->add_flag("--summary", o.summary, "one line per cook in place of its JSON");
        cook->add_option("--svg", o.svgDir,
                         "DIR: write each cook's SOP geometry as DIR/cook-NNN.svg");
        cook->add_flag("--fail-on-error", o.failOnError,
                       "exit status 3 when any cook ends with an operator error");
        cook->footer("The JSON a cook prints is described in tdhost/README.md.");

        std::vector<std::string> args = normaliseArgs(argc, argv);
        // The subcommand is looked at first, so that a wrong one is named.
        if (args.empty()) {
            std::cerr << "tdhost: a subcommand is required: info or cook (run with --help for "
                         "usage)\n";
            return 2;
        }
        const std::string& first = args.front();
        if (first == "-h" || first == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (first != "info" && first != "cook") {
            std::cerr << "tdhost: unknown " << (first[0] == '-' ? "option" : "subcommand") << " '"
                      << printable(first)
                      << "': expected info or cook (run with --help for usage)\n";
            return 2;
        }
        std::reverse(args.begin(), args.end()); // CLI11 takes them back to front
        try {
            app.parse(args);
        } catch (const CLI::CallForHelp&) {
            std::cout << app.help();
            return 0;
        } catch (const CLI::CallForAllHelp&) {
            std::cout << app.help("", CLI::AppFormatMode::All);
            return 0;
        } catch (const CLI::ParseError& e) {
            std::cerr << "tdhost: " << printable(e.what()) << " (run with --help for usage)\n";
            return 2;
        }

        if (info->parsed()) return runInfo(infoPlugin);
        return runCook(o);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "tdhost: " << printable(e.what()) << '\n';
        return 1;
    } catch (...) {
        std::cout.flush();
        std::cerr << "tdhost: unknown error\n";
        return 1;
    }
}
