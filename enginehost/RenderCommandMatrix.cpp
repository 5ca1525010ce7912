// The render command's reading of a modulation matrix before the instrument
// gets it. The instrument reads the text one route a line: items "KEY=VALUE"
// separated by ";", upper-cased, and drops without a word whatever it cannot
// use (an item that is not KEY=VALUE, an unknown key, a number or name it
// does not know, a line without a source or a destination). The command
// refuses those instead, naming the line. Whether the instrument has the
// destination only the instrument knows: the command asks it per line (see
// RenderCommand::render).
#include <cstring>

#include "enginehost/RenderCommand.h"
#include "vantor/PlatformTools.h"

namespace morvane {

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Decimal digits only, at least one, at most `most` in value.
bool isCount(const std::string& s, unsigned long most) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoul(s) <= most;
}

// The instrument's modulator names (its controller banks, its MPE zones, its
// note sources, a controller "CCn", an automation slot's step source "STEPn").
bool isSourceName(const std::string& name) {
    static constexpr const char* kNames[] = {
        "EXP_VOLUME",     "EXP_PAN",      "EXP_TUNING", "EXP_VIBRATO", "EXP_EXPRESSION",
        "EXP_BRIGHTNESS", "EXP_PRESSURE", "EXP_EXTRA",  "PB",          "PB_POS",
        "PB_NEG",         "CP",           "PC",         "POLYAFT",     "POLYALT",
        "MONOALT",        "POLYKT",       "MONOKT",     "POLYKEY",     "MONOKEY",
        "POLYVEL",        "MONOVEL",      "POLYRAND",   "MONORAND",    "MPE_PB",
        "MPE_CP",         "MPE_CC74"};
    for (const char* n : kNames)
        if (name == n) return true;
    if (startsWith(name, "CC")) return isCount(name.substr(2), 127);
    if (startsWith(name, "STEP")) return isCount(name.substr(4), 65535);
    return false;
}

bool isCurveName(const std::string& name) {
    static constexpr const char* kNames[] = {
        "LINEAR",   "LINEAR_INV", "SQUARED",  "SQUARED_INV", "CUBE",
        "CUBE_INV", "SQRT",       "SQRT_INV", "SWITCH",      "SWITCH_INV",
    };
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// Why the instrument would not take `value` for `key`; empty when it does.
// Null for a key it does not know.
const char* valueProblem(const std::string& key, const std::string& value) {
    if (key == "SOURCE" || key == "CONTROL") {
        if (value.empty() || isSourceName(value)) return "";
        return "is no source the instrument has (POLYVEL, POLYKEY, CC1, PB, ...)";
    }
    if (key == "DESTINATION") return "";
    if (key == "SOURCE_FUNC" || key == "CONTROL_FUNC")
        return isCurveName(value) ? "" : "is no curve (LINEAR, SQUARED, CUBE, SQRT, SWITCH, _INV)";
    if (key == "MATH")
        return value == "REPLACE" || value == "ACCUM" || value == "SCALE" || value == "OFFSET"
                   ? ""
                   : "is not REPLACE, OFFSET, ACCUM or SCALE";
    if (key == "AMOUNT" || key == "OFFSET" || key == "MIN" || key == "MAX") {
        float v;
        return PStringToFloat(value.c_str(), v) ? "" : "is not a number";
    }
    if (key == "INV") return value == "0" || value == "1" ? "" : "is not 0 or 1";
    // The zone mask keeps 16 bits: zones 0-15.
    if (key == "TRIGGER_ZONE") return isCount(value, 15) ? "" : "is not a zone 0-15";
    return nullptr;
}

} // namespace

bool readMatrixRoutes(const std::string& text, std::vector<MatrixRoute>& routes,
                      std::string& error) {
    routes.clear();
    size_t start = 0;
    for (size_t number = 1; start < text.size(); ++number) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // CR LF ends one line, not two.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty()) continue;
        const std::string where = "modulation matrix line " + std::to_string(number) + ": ";
        MatrixRoute route{number, line, {}};
        std::string source;
        bool inverted = false;
        float amount = 1.0f;
        size_t from = 0;
        while (from <= line.size()) {
            size_t to = line.find(';', from);
            if (to == std::string::npos) to = line.size();
            const std::string given = line.substr(from, to - from);
            const std::string item = upper(given);
            from = to + 1;
            if (item.find_first_not_of(" \t") == std::string::npos) continue; // harmless
            const size_t eq = item.find('=');
            if (eq == std::string::npos || item.find('=', eq + 1) != std::string::npos) {
                error = where + "\"" + given + "\" is not KEY=VALUE";
                return false;
            }
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            const char* why = valueProblem(key, value);
            if (!why) {
                error =
                    where + "unknown key \"" + key +
                    "\" (SOURCE, DESTINATION, CONTROL, SOURCE_FUNC, CONTROL_FUNC, MATH, AMOUNT, "
                    "OFFSET, MIN, MAX, INV, TRIGGER_ZONE)";
                return false;
            }
            if (*why) {
                error = where + key + " \"" + value + "\" " + why;
                return false;
            }
            if (key == "SOURCE") source = value;
            if (key == "DESTINATION") route.destination = value;
            if (key == "INV") inverted = value == "1";
            if (key == "AMOUNT") PStringToFloat(value.c_str(), amount);
        }
        if (source.empty() || route.destination.empty()) {
            error = where + "a route needs a SOURCE and a DESTINATION, e.g. " + kMatrixExample;
            return false;
        }
        if (inverted && amount < 0.0f) {
            error = where + "INV=1 takes a positive AMOUNT";
            return false;
        }
        routes.push_back(std::move(route));
    }
    if (routes.empty()) {
        error = std::string("the modulation matrix holds no route, e.g. ") + kMatrixExample;
        return false;
    }
    return true;
}

} // namespace morvane
