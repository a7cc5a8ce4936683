/*
 * Prints the effect library's catalogue as an aligned text table, one row per entry: index, id,
 * key, name, family, and parameters given as default and range. The effect process is started with
 * a nonzero backend number, so nothing renders. Families come from a file read under the effects
 * root. PrintRows pads each column to its widest cell, measured in UTF-8 code points.
 */
#include "commands/list_command.h"

#include <algorithm>
#include <array>
#include <vector>

#include "effect_families.h"
#include "effect_process.h"
#include "library_log.h"

namespace fmhost {
namespace {

// Listing needs no rendering: any backend number other than 0 starts none.
constexpr int32_t kNoRenderingBackend = 1;

constexpr size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

// Terminal columns a UTF-8 string takes, near enough for names.
size_t DisplayWidth(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per code
    // point: "é" is two bytes but counts as 1.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string DescribeParams(const std::vector<ParamInfo>& params) {
    if (params.empty()) {
        return "-";
    }
    std::string text;
    for (const ParamInfo& p : params) {
        // Gives, for example, "Strength=5 [0..10], Size=8 [1..32]"; an effect with no parameters
        // shows "-".
        text += (text.empty() ? "" : ", ") + p.name + "=" + std::to_string(p.defaultValue) + " [" +
                std::to_string(p.minValue) + ".." + std::to_string(p.maxValue) + "]";
    }
    return text;
}

void PrintRows(const std::vector<Row>& rows, FILE* out) {
    std::array<size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (size_t c = 0; c < kColumns; ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    }
    for (const Row& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumns; ++c) {
            line += row[c];
            if (c + 1 < kColumns) {
                // Pads with two spaces between columns. The last column gets no padding, so lines
                // carry no trailing blanks. widths[c] is at least this cell's width, so the
                // subtraction cannot wrap.
                line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace

void ListCommand(const std::string& effectsRoot, FILE* out) {
    QuietLibraryLog();
    // Nonzero backend: the process answers catalogue questions without starting a renderer.
    EffectProcess process(kNoRenderingBackend, effectsRoot);
    const EffectFamilies families = ReadEffectFamilies(effectsRoot.empty() ? DefaultEffectsRoot() : effectsRoot);
    // SelectAndDescribe describes parameters by name, so the known names are passed for every
    // entry.
    const std::vector<std::string> names(std::begin(kKnownParams), std::end(kKnownParams));
    std::vector<Row> rows{{"index", "id", "key", "name", "family", "parameters (default [min..max])"}};
    for (const CatalogueEntry& entry : process.Catalogue()) {
        const auto family = families.find({entry.id, entry.key});
        const std::string familyText =
            entry.index == 0 ? "DirectBlend" : family != families.end() ? family->second : "?";
        rows.push_back({std::to_string(entry.index), std::to_string(entry.id), entry.key, entry.name, familyText,
                        DescribeParams(process.SelectAndDescribe(entry.index, names))});
    }
    PrintRows(rows, out);
}

}  // namespace fmhost
