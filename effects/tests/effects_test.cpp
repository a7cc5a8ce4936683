// The shipped effects: every folder is a complete effect whose description
// reads as the catalogue reads it and whose shaders compile as the library
// compiles them: the one pixel shader of a direct-blend effect, the three
// passes and the brush image of a brush effect.
#include "catalogue/conf_scanner.h"
#include "effect_compiler.h"
#include "platform/image_decoder.h"
#include "platform/utf.h"
#include "effect_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace effects_testing {
namespace {

namespace fs = std::filesystem;

// The description lives in the folder under the folder's own name, so folder mosaic reads
// mosaic/mosaic.conf.
std::string ConfText(const fs::path& folder) {
    return ReadText(folder / (folder.filename().string() + ".conf"));
}

// Whether the read succeeds is not checked; family starts empty, so a description the read leaves
// alone counts as the empty family.
std::string FamilyOf(const fs::path& folder) {
    std::string family;
    facemosaic::ReadConfString(ConfText(folder), "FAMILY", family);
    return family;
}

// The effect folders, all of them or those of one family.
std::vector<std::string> FolderNames(const std::string& family = {}) {
    // These names become the test parameters when the suites are instantiated, so every
    // description is read before any test runs.
    std::vector<std::string> names;
    for (const fs::path& folder : EffectFolders())
        if (family.empty() || FamilyOf(folder) == family) names.push_back(folder.filename().string());
    return names;
}

// Mask, Reverse and Opacity reach the frame through the include's blend,
// sampled or read at the pixel.
bool BlendsThroughTheInclude(const std::string& source) {
    // Either call is enough; the check is on the source text, not on the compiled code.
    return source.find("BlendMasked(") != std::string::npos || source.find("BlendAt(") != std::string::npos;
}

// An empty key fails; only lowercase ASCII letters, digits and underscores pass, so "Mosaic" or
// "square-mosaic" is refused.
bool IsLowerAscii(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The parameters every direct-blend effect offers, in order: the lowest
// minimum each may have, and for the fixed ones the exact range.
struct ParamRule {
    // Compared with the parameter at the same position in the description, which must carry the
    // same name.
    const char* name;
    // A lower bound on the parameter's minimum; for a fixed range, its exact minimum.
    int32_t min;
    // Checked only when rangeFixed is set; Strength's upper limit is checked on its own further
    // down, and Variant's 0 is never used.
    int32_t max;
    bool rangeFixed;
};
// Order matters: description parameter i is checked against rule i, so five parameters in a
// different order fail on their names.
constexpr ParamRule kParamRules[] = {
    {"Strength", 0, 100, false},
    {"Opacity", 0, 100, true},
    {"Feather", 0, 100, true},
    {"Reverse", 0, 1, true},
    {"Variant", 0, 0, false},
};

class ShippedEffect : public ::testing::TestWithParam<std::string> {
protected:
    fs::path Folder() const { return EffectsRoot() / GetParam(); }
};
// Separate types so each suite can be instantiated over a different list of folders.
class DirectBlendEffect : public ShippedEffect {};
class BrushEffect : public ShippedEffect {};

// The three passes of a brush effect, by file name.
constexpr const char* kBrushPasses[] = {"MaterialBrushMosaicPS.hlsl", "MaskFeatherPS.hlsl", "MaterialComposePS.hlsl"};

TEST_P(ShippedEffect, DescriptionNamesAnEffectOfAKnownFamily) {
    const std::string text = ConfText(Folder());
    ASSERT_FALSE(text.empty()) << "no " << GetParam() << ".conf";
    // Starts at 0 so a missing ID also fails the lower bound below.
    int32_t id = 0;
    EXPECT_TRUE(facemosaic::ReadConfInt(text, "ID", id));
    EXPECT_GE(id, 1);
    std::string name, key, family;
    EXPECT_TRUE(facemosaic::ReadConfString(text, "NAME", name));
    EXPECT_FALSE(name.empty());
    ASSERT_TRUE(facemosaic::ReadConfString(text, "KEY", key));
    EXPECT_TRUE(IsLowerAscii(key)) << key;
    EXPECT_EQ(key, GetParam()) << "the key names the folder";
    ASSERT_TRUE(facemosaic::ReadConfString(text, "FAMILY", family));
    EXPECT_TRUE(family == "DirectBlend" || family == "MaterialBrush") << family;
    std::string brush;
    // BRUSH must be present exactly when the family is MaterialBrush; a brush image on a
    // direct-blend effect fails as surely as a brush effect without one.
    EXPECT_EQ(facemosaic::ReadConfString(text, "BRUSH", brush), family == "MaterialBrush")
        << "a brush image belongs to brush effects only";
}

TEST_P(ShippedEffect, ParametersHaveSensibleDefaultsAndRanges) {
    std::vector<facemosaic::EffectParamEntry> params;
    facemosaic::ReadConfParams(ConfText(Folder()), params);
    // Stopping on a wrong count keeps params[0] and params[4] below in range.
    ASSERT_EQ(params.size(), std::size(kParamRules));
    for (size_t i = 0; i < params.size(); ++i) {
        const facemosaic::EffectParamEntry& p = params[i];
        const ParamRule& rule = kParamRules[i];
        SCOPED_TRACE(rule.name);
        EXPECT_EQ(p.name, rule.name);
        EXPECT_LE(p.minValue, p.defaultValue);
        EXPECT_LE(p.defaultValue, p.maxValue);
        EXPECT_GE(p.minValue, rule.min);
        if (rule.rangeFixed) {
            EXPECT_EQ(p.minValue, rule.min);
            EXPECT_EQ(p.maxValue, rule.max);
        }
    }
    // Strength and Variant are checked by position, positions 0 and 4 of the rule table.
    EXPECT_GT(params[0].defaultValue, 0) << "Strength 0 would show the face";
    EXPECT_EQ(params[4].defaultValue, 0) << "Variant 0 is every effect's plain style";
    EXPECT_LE(params[0].maxValue, 100) << "Strength is a percentage";
}

TEST_P(DirectBlendEffect, HoldsExactlyOneShaderCandidate) {
    const std::vector<fs::path> candidates = ShaderCandidates(Folder());
    ASSERT_EQ(candidates.size(), 1u) << "the library takes the first one it lists, which is not fixed";
}

TEST_P(BrushEffect, PassesCompileAsTheLibraryCompilesThem) {
    ASSERT_TRUE(CompilerAvailable()) << "the compiler module is built with these tests";
    for (const char* pass : kBrushPasses) {
        SCOPED_TRACE(pass);
        const std::string source = ReadText(Folder() / "d3d11" / pass);
        ASSERT_FALSE(source.empty());
        const CompiledShader shader = CompileEffect(source, pass);
        ASSERT_EQ(shader.result, S_OK) << shader.messages;
        EXPECT_EQ(shader.messages, "") << "warnings";
        // Each pass may include Common.hlsli and nothing else.
        EXPECT_EQ(shader.includes, std::vector<std::string>{"Common.hlsli"});
    }
    EXPECT_TRUE(BlendsThroughTheInclude(ReadText(Folder() / "d3d11" / kBrushPasses[2])))
        << "mask, Reverse and Opacity come from the include's blend";
}

TEST_P(BrushEffect, BrushImageDecodes) {
    std::string brush;
    ASSERT_TRUE(facemosaic::ReadConfString(ConfText(Folder()), "BRUSH", brush));
    platform::DecodedImage image;
    // The brush name is relative to the effect folder; the path goes to the decoder as UTF-16.
    ASSERT_EQ(platform::DecodeImageFile(platform::Utf8ToUtf16((Folder() / brush).string()), image),
              platform::ImageDecodeStatus::kOk);
    EXPECT_GE(image.width, 32u);
    EXPECT_GE(image.height, 32u);
}

TEST_P(DirectBlendEffect, ShaderCompilesAsTheLibraryCompilesIt) {
    ASSERT_TRUE(CompilerAvailable()) << "the compiler module is built with these tests";
    const std::vector<fs::path> candidates = ShaderCandidates(Folder());
    ASSERT_EQ(candidates.size(), 1u);
    const std::string source = ReadText(candidates[0]);
    ASSERT_FALSE(source.empty());
    const CompiledShader shader = CompileEffect(source, candidates[0].filename().string());
    ASSERT_EQ(shader.result, S_OK) << shader.messages;
    EXPECT_FALSE(shader.code.empty());
    EXPECT_EQ(shader.messages, "") << "warnings";
    EXPECT_EQ(shader.includes, std::vector<std::string>{"Common.hlsli"});
    EXPECT_TRUE(BlendsThroughTheInclude(source)) << "mask, Reverse and Opacity come from the include's blend";
}

// The folder name becomes the test name's suffix, e.g.
// Effects/ShippedEffect.DescriptionNamesAnEffectOfAKnownFamily/mosaic.
std::string EffectName(const ::testing::TestParamInfo<std::string>& effect) { return effect.param; }

INSTANTIATE_TEST_SUITE_P(Effects, ShippedEffect, ::testing::ValuesIn(FolderNames()), EffectName);
// A family with no folders makes an empty instantiation of its suite.
INSTANTIATE_TEST_SUITE_P(Effects, DirectBlendEffect, ::testing::ValuesIn(FolderNames("DirectBlend")), EffectName);
INSTANTIATE_TEST_SUITE_P(Effects, BrushEffect, ::testing::ValuesIn(FolderNames("MaterialBrush")), EffectName);

// The catalogue needs unique identities; the square mosaic keeps the ID
// and key it shipped with first.
TEST(ShippedEffects, FiveOrMoreWithDistinctIdsAndKeys) {
    std::set<int32_t> ids;
    std::set<std::string> keys;
    std::map<std::string, int32_t> idByKey;
    for (const fs::path& folder : EffectFolders()) {
        const std::string text = ConfText(folder);
        int32_t id = 0;
        std::string key;
        // Results are not checked: a missing ID stays 0 and a missing key stays empty, and both
        // still take part in the duplicate checks.
        facemosaic::ReadConfInt(text, "ID", id);
        facemosaic::ReadConfString(text, "KEY", key);
        EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " twice";
        EXPECT_TRUE(keys.insert(key).second) << "key " << key << " twice";
        idByKey[key] = id;
    }
    // Counts distinct IDs, so five folders sharing an ID fail here as well as above.
    EXPECT_GE(ids.size(), 5u);
    // operator[] adds 0 when no folder has the key "mosaic", so a missing mosaic fails this check
    // too.
    EXPECT_EQ(idByKey["mosaic"], 1);
}

// A broken shader must fail here too, or the tests above prove nothing.
TEST(ShippedEffects, CompilerRefusesABrokenShader) {
    ASSERT_TRUE(CompilerAvailable()) << "the compiler module is built with these tests";
    // Valid apart from the undeclared name, so the message must mention that name, showing the
    // refusal is for this error and not for the include.
    const char* const broken = "#include \"Common.hlsli\"\nfloat4 PSMain(VSOut input) : SV_TARGET { return uNoSuchName; }\n";
    const CompiledShader shader = CompileEffect(broken, "Broken.hlsl");
    EXPECT_NE(shader.result, S_OK);
    EXPECT_NE(shader.messages.find("uNoSuchName"), std::string::npos) << shader.messages;
}

}  // namespace
}  // namespace effects_testing
