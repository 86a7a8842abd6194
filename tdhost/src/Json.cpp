/*
 * Turns the host's records into JSON whose keys keep insertion order, so each printed line reads
 * in the same order on every run. infoToJson describes a loaded operator: its info record, its
 * accepted parameters and the refused ones. cookToJson describes one cook, writing channel output
 * for a CHOP and geometry for any other kind, depending on r.kind. parameterToJson and
 * geometryToJson are private helpers for these two.
 */
#include "tdhost/Json.h"

namespace tdhost {

using nlohmann::ordered_json;

namespace {

// Keeps only the n components a parameter uses out of its fixed array, never more than N; a size 3
// parameter with a 4-slot array gives three entries, and n of 0 or below gives [].
template <class T, size_t N> ordered_json firstOf(const std::array<T, N>& a, int32_t n) {
    ordered_json j = ordered_json::array();
    for (int32_t i = 0; i < n && size_t(i) < N; ++i)
        j.push_back(a[size_t(i)]);
    return j;
}

ordered_json parameterToJson(const Parameter& p) {
    ordered_json j;
    j["name"] = p.name;
    j["label"] = p.label;
    j["page"] = p.page;
    j["kind"] = toString(p.kind);
    // Numeric kinds show per-component defaults and ranges; text kinds show only their default
    // text.
    if (p.isNumeric()) {
        j["size"] = p.size;
        j["default"] = firstOf(p.defaults, p.size);
        j["min"] = firstOf(p.mins, p.size);
        j["max"] = firstOf(p.maxs, p.size);
        j["clampMin"] = firstOf(p.clampMin, p.size);
        j["clampMax"] = firstOf(p.clampMax, p.size);
        j["sliderMin"] = firstOf(p.sliderMin, p.size);
        j["sliderMax"] = firstOf(p.sliderMax, p.size);
    } else {
        j["default"] = p.defaultText;
    }
    return j;
}

ordered_json geometryToJson(const Geometry& g) {
    ordered_json points = ordered_json::array();
    for (size_t i = 0; i < g.positions.size(); ++i) {
        ordered_json pt;
        pt["P"] = g.positions[i];
        // normals and colors are read at each point's index, so both must have at least as many
        // entries as positions.
        pt["N"] = g.normals[i];
        pt["Cd"] = g.colors[i];
        if (!g.attributes.empty()) {
            ordered_json attrs = ordered_json::object();
            for (const PointAttribute& a : g.attributes) {
                // Attribute values are stored flat, components per point: with 3 components, point
                // 2 reads entries 6, 7 and 8.
                size_t base = i * size_t(a.components);
                ordered_json v = ordered_json::array();
                for (int32_t c = 0; c < a.components; ++c) {
                    if (a.isInt)
                        v.push_back(a.ints[base + size_t(c)]);
                    else
                        v.push_back(a.floats[base + size_t(c)]);
                }
                // A one-component attribute is written as a bare number rather than a one-element
                // array.
                attrs[a.name] = a.components == 1 ? v[0] : v;
            }
            pt["attribs"] = attrs;
        }
        points.push_back(std::move(pt));
    }
    ordered_json j;
    j["numPoints"] = g.positions.size();
    j["points"] = std::move(points);
    j["lineStrips"] = g.lineStrips;
    j["lines"] = g.lines;
    j["triangles"] = g.triangles;
    if (g.boundingBox) {
        const std::array<float, 6>& b = *g.boundingBox;
        // The six floats are min x, y, z followed by max x, y, z.
        j["bbox"] = {{"min", {b[0], b[1], b[2]}}, {"max", {b[3], b[4], b[5]}}};
    } else {
        j["bbox"] = nullptr;
    }
    j["refusedCalls"] = g.refusedCalls;
    return j;
}

} // namespace

ordered_json infoToJson(const Operator& op) {
    const PluginInfo& i = op.info();
    ordered_json j;
    j["plugin"] = op.plugin()->path();
    j["kind"] = toString(i.kind);
    j["apiVersion"] = i.apiVersion;
    j["opType"] = i.opType;
    j["opLabel"] = i.opLabel;
    j["opIcon"] = i.opIcon;
    j["minInputs"] = i.minInputs;
    j["maxInputs"] = i.maxInputs;
    j["authorName"] = i.authorName;
    j["authorEmail"] = i.authorEmail;
    j["majorVersion"] = i.majorVersion;
    j["minorVersion"] = i.minorVersion;
    j["cookOnStart"] = i.cookOnStart;
    ordered_json pars = ordered_json::array();
    for (const Parameter& p : op.parameters())
        pars.push_back(parameterToJson(p));
    j["parameters"] = std::move(pars);
    ordered_json refused = ordered_json::array();
    for (const RefusedParameter& r : op.refusedParameters())
        refused.push_back({{"name", r.name}, {"reason", r.reason}});
    j["refusedParameters"] = std::move(refused);
    return j;
}

ordered_json cookToJson(const CookResult& r, int cook) {
    ordered_json j;
    j["cook"] = cook;
    ordered_json info = ordered_json::object();
    for (const InfoChannel& c : r.infoChannels)
        info[c.name] = c.value;
    j["info"] = std::move(info);
    j["warning"] = r.warning;
    j["error"] = r.error;
    j["infoPopup"] = r.infoPopup;
    if (r.hasInfoDAT)
        j["infoDAT"] = r.infoDAT;
    else
        j["infoDAT"] = nullptr;
    ordered_json general;
    general["cookEveryFrame"] = r.general.cookEveryFrame;
    general["cookEveryFrameIfAsked"] = r.general.cookEveryFrameIfAsked;
    if (r.kind == OpKind::CHOP) {
        general["timeslice"] = r.general.timeslice;
        general["inputMatchIndex"] = r.general.inputMatchIndex;
    } else {
        general["directToGPU"] = r.general.directToGPU;
    }
    j["general"] = std::move(general);
    if (r.kind == OpKind::CHOP) {
        ordered_json chans = ordered_json::object();
        for (const OutputChannel& c : r.outputChannels)
            chans[c.name] = c.samples;
        j["output"] = {{"sampleRate", r.outputSampleRate},
                       {"numSamples",
                        r.outputChannels.empty() ? size_t(0) : r.outputChannels[0].samples.size()},
                       {"channels", std::move(chans)}};
    } else {
        j["directToGPU"] = r.directToGPU;
        j["geometry"] = geometryToJson(r.geometry);
    }
    return j;
}

} // namespace tdhost
