/*
 * Checks LoadEffectCatalogue, which looks in each folder under a root for its first .conf file and
 * builds one entry for each description it can read. A built-in "none" entry leads the result, and
 * the rest are ordered by ID. The helpers write descriptions into a TempFolder, run the loader on
 * its UTF-16 path, and compare IDs, fields and captured log lines. Folders that give no entry must
 * leave nothing in the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue_loader.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

using facemosaic::EffectCatalogue;
using facemosaic::EffectFamily;
using facemosaic::LoadEffectCatalogue;

// Builds a description holding the ID and any extra fields: Conf(3) gives {"ID": 3}, and Conf(3,
// "\"KEY\": \"k\"") gives {"ID": 3, "KEY": "k"}.
std::string Conf(int id, const std::string& rest = "") {
    return "{\"ID\": " + std::to_string(id) + (rest.empty() ? "" : ", " + rest) + "}";
}

// The same text stored as UTF-16: every key is split by zero bytes.
std::string AsUtf16Bytes(const std::string& ascii) {
    // Each ASCII character is followed by a zero byte, the little-endian UTF-16 layout, and the
    // loader must turn the result away.
    std::string bytes;
    for (char c : ascii) bytes.append({c, '\0'});
    return bytes;
}

std::vector<int32_t> Ids(const EffectCatalogue& effects) {
    std::vector<int32_t> ids;
    for (const auto& e : effects) ids.push_back(e.id);
    return ids;
}

// One effect folder per case, its description the case's text after the
// ID; the catalogue loaded from them, "none" first, then the cases in order.
template <typename Cases>
EffectCatalogue CatalogueOfCases(const TempFolder& root, const Cases& cases) {
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "e" + std::to_string(i).
        std::string file = "e";
        file += std::to_string(i);
        file += "/a.conf";
        // IDs run from 1 in case order, so once the loader sorts by ID, entry i + 1 belongs to
        // case i.
        root.Write(file, Conf(int(i) + 1, cases[i].rest));
    }
    return LoadEffectCatalogue(root.Wide());
}

// The built-in entry with ID 0 comes first even though -3 is lower, and the folder that declares 0
// then sorts between -3 and 5.
TEST(CatalogueLoader, BuiltInEntryFirstThenSortedById) {
    TempFolder root;
    root.Write("zeta/a.conf", Conf(5));
    root.Write("alpha/a.conf", Conf(-3));
    root.Write("mid/a.conf", Conf(0));
    root.Write("big/a.conf", Conf(2000000000));
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    EXPECT_EQ(Ids(effects), (std::vector<int32_t>{0, -3, 0, 5, 2000000000}));
    EXPECT_EQ(effects[0].key, u"none");
    EXPECT_EQ(effects[0].displayName, u"None (Passthrough)");
    EXPECT_TRUE(effects[0].folderName.empty());
    EXPECT_EQ(effects[2].folderName, "mid");
}

TEST(CatalogueLoader, EntryFieldsAndFallbacks) {
    TempFolder root;
    root.Write("Pixel/pixel.conf",
               Conf(3, R"("NAME": "Pixel Brush", "KEY": "pixelbrush", "FAMILY": "MaterialBrush", "BRUSH": "brush.png",
                          "PARAMS": [{"NAME": "Strength", "DEFAULT": 30, "MIN": 10, "MAX": 90}])"));
    // Without NAME the display name falls back to the folder name, while an empty NAME stays
    // empty. A missing FAMILY and an unknown one such as Other both give DirectBlend.
    root.Write("Unnamed/x.conf", Conf(4));
    root.Write("EmptyName/x.conf", Conf(5, R"("NAME": "", "FAMILY": "Other")"));
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    ASSERT_EQ(effects.size(), 4u);

    const auto& pixel = effects[1];
    EXPECT_EQ(pixel.displayName, u"Pixel Brush");
    EXPECT_EQ(pixel.key, u"pixelbrush");
    EXPECT_EQ(pixel.folderName, "Pixel");
    EXPECT_EQ(pixel.family, EffectFamily::MaterialBrush);
    EXPECT_EQ(pixel.brushFile, "brush.png");
    ASSERT_EQ(pixel.params.size(), 1u);
    EXPECT_EQ(pixel.params[0].name, "Strength");
    EXPECT_EQ(pixel.params[0].defaultValue, 30);

    const auto& unnamed = effects[2];
    EXPECT_EQ(unnamed.displayName, u"Unnamed");
    EXPECT_TRUE(unnamed.key.empty());
    EXPECT_EQ(unnamed.family, EffectFamily::DirectBlend);
    EXPECT_TRUE(unnamed.brushFile.empty());
    EXPECT_TRUE(unnamed.params.empty());

    EXPECT_EQ(effects[3].displayName, u"");
    EXPECT_EQ(effects[3].family, EffectFamily::DirectBlend);
}

// Per-face means: the face's own when "FACE_MEAN" is 1; 1 to 16 cells
// across, the count at the highest "Strength" defaulting to the lowest's;
// anything out of range asks for none.
TEST(CatalogueLoader, FaceMeansDeclarations) {
    // The offset defaults to 0, so cases with no cell offset can leave it out.
    struct Case {
        const char* rest;
        bool mean;
        int32_t cells, atMax, offset = 0;
    };
    // Some examples: 16 cells with 17 at max keeps 16 for both, because an at-max count out of
    // range falls back to the lowest one. 17 cells drops the at-max count as well. A FACE_MEAN of
    // 2 reads as no mean, and an at-max count or offset without cells gives 0.
    const Case cases[] = {
        {"", false, 0, 0},
        {R"("FACE_MEAN": 1)", true, 0, 0},
        {R"("FACE_MEAN": 2)", false, 0, 0},
        {R"("FACE_CELLS": 1)", false, 1, 1},
        {R"("FACE_CELLS": 10, "FACE_CELLS_AT_MAX": 3, "FACE_MEAN": 1)", true, 10, 3},
        {R"("FACE_CELLS": 16, "FACE_CELLS_AT_MAX": 17)", false, 16, 16},
        {R"("FACE_CELLS": 17, "FACE_CELLS_AT_MAX": 3)", false, 0, 0},
        {R"("FACE_CELLS": 0)", false, 0, 0},
        {R"("FACE_CELLS": -2)", false, 0, 0},
        {R"("FACE_CELLS_AT_MAX": 3)", false, 0, 0},
        {R"("FACE_CELLS": "five")", false, 0, 0},
        // An offset of cells needs cells, and 1 to 32 levels.
        {R"("FACE_CELLS": 5, "FACE_CELL_OFFSET": 6)", false, 5, 5, 6},
        {R"("FACE_CELLS": 5, "FACE_CELL_OFFSET": 33)", false, 5, 5, 0},
        {R"("FACE_CELLS": 5, "FACE_CELL_OFFSET": 0)", false, 5, 5, 0},
        {R"("FACE_CELL_OFFSET": 6)", false, 0, 0, 0},
    };
    TempFolder root;
    const EffectCatalogue effects = CatalogueOfCases(root, cases);
    ASSERT_EQ(effects.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(effects[i + 1].faceMean, cases[i].mean) << cases[i].rest;
        EXPECT_EQ(effects[i + 1].faceCells, cases[i].cells) << cases[i].rest;
        EXPECT_EQ(effects[i + 1].faceCellsAtMax, cases[i].atMax) << cases[i].rest;
        EXPECT_EQ(effects[i + 1].faceCellOffset, cases[i].offset) << cases[i].rest;
    }
}

// Brush dabs: each value read on its own, one out of range keeping its
// default; cross-hatching only with 1.
TEST(CatalogueLoader, DabDeclarations) {
    using Dabs = facemosaic::EffectEntry::Dabs;
    // A case with no DAB fields must equal a default Dabs. A partial set changes only the fields
    // it names, so the radius of 15 and width of 1000 in the third case are the defaults.
    const struct {
        const char* rest;
        Dabs dabs;
    } cases[] = {
        {"", Dabs{}},
        {R"("DAB_RADIUS": 30, "DAB_RADIUS_AT_MAX": 100, "DAB_WIDTH": 300, "DAB_SLANT": 900,
            "DAB_SLANT_SPREAD": 360, "DAB_SLANT_PHASE": 410, "DAB_CROSS_HATCH": 1)",
         Dabs{30, 100, 300, 900, 360, 410, true}},
        {R"("DAB_RADIUS_AT_MAX": 50, "DAB_SLANT": -200)", Dabs{15, 50, 1000, -200, 0, 0, false}},
        {R"("DAB_RADIUS": 0, "DAB_RADIUS_AT_MAX": 1001, "DAB_WIDTH": 0, "DAB_SLANT_SPREAD": -1)", Dabs{}},
        {R"("DAB_WIDTH": 1000, "DAB_CROSS_HATCH": 2)", Dabs{}},
    };
    TempFolder root;
    const EffectCatalogue effects = CatalogueOfCases(root, cases);
    ASSERT_EQ(effects.size(), std::size(cases) + 1);
    // Dabs are compared with ==, so every field counts, cross-hatching included.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_TRUE(effects[i + 1].dabs == cases[i].dabs) << cases[i].rest;
}

// Of these folders only good, .hidden and several give entries. A file in the root, a folder
// without a .conf, a missing ID, empty or UTF-16 text, a nested folder, a .config file and a
// folder whose first match is itself a folder give none.
TEST(CatalogueLoader, FoldersThatYieldNothingAreSkippedInSilence) {
    TempFolder root;
    root.Write("good/a.conf", Conf(1));
    root.Write("file-in-root.conf", Conf(2));
    root.MakeFolder("no-conf");
    root.Write("no-id/a.conf", R"({"NAME": "x"})");
    root.Write("empty/a.conf", "");
    root.Write("utf16/a.conf", AsUtf16Bytes(Conf(7)));
    root.Write("outer/inner/a.conf", Conf(3));             // folders inside effect folders are never visited
    root.Write("dirfirst/a.conf/keep", "");               // the first match is a folder: no entry
    root.Write("dirfirst/b.conf", Conf(4));
    root.Write(".hidden/a.conf", Conf(6));                 // a leading dot is no reason to skip
    root.Write("several/a.conf", Conf(8));                 // only the first file counts
    root.Write("several/b.conf", Conf(9));
    root.Write("other-ext/a.config", Conf(10));

    // The log must hold the scan line alone, so skipped folders write nothing.
    LogCapture log;
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    EXPECT_EQ(Ids(effects), (std::vector<int32_t>{0, 1, 6, 8}));
    const std::string rootText = root.Path().string();
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"[VideoEffect] LoadEffectsFromFolder: scanning '" + rootText + "'\n"}));
}

// Both folders with ID 7 give entries; only the IDs are checked, not the order between the two.
TEST(CatalogueLoader, EqualIdsAreBothKept) {
    TempFolder root;
    root.Write("b/a.conf", Conf(7, R"("KEY": "second")"));
    root.Write("a/a.conf", Conf(7, R"("KEY": "first")"));
    root.Write("c/a.conf", Conf(1));
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    EXPECT_EQ(Ids(effects), (std::vector<int32_t>{0, 1, 7, 7}));
}

TEST(CatalogueLoader, RootsThatCannotBeListed) {
    LogCapture log;
    // An empty root returns the built-in entry alone and logs nothing, not even a scan line.
    EXPECT_EQ(Ids(LoadEffectCatalogue(u"")), std::vector<int32_t>{0});
    EXPECT_TRUE(log.Lines().empty());

    // A root that does not exist logs the scan and then the failure to open, and still returns the
    // built-in entry.
    EXPECT_EQ(Ids(LoadEffectCatalogue(u"/nonexistent/effects")), std::vector<int32_t>{0});
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[VideoEffect] LoadEffectsFromFolder: scanning '/nonexistent/effects'\n",
                               "[VideoEffect] LoadEffectsFromFolder: failed to open '/nonexistent/effects'\n"}));

    TempFolder root;
    root.Write("plain-file", "x");
    // A root that names a plain file gives only the built-in entry.
    EXPECT_EQ(Ids(LoadEffectCatalogue(root.Wide() + u"/plain-file")), std::vector<int32_t>{0});
}

TEST(CatalogueLoader, TrailingSeparatorIsJoinedAsGiven) {
    TempFolder root;
    root.Write("fx/a.conf", Conf(2));
    // The root is joined as given, so each path holds a doubled separator, and the folder must
    // still load.
    EXPECT_EQ(Ids(LoadEffectCatalogue(root.Wide() + u"/")), (std::vector<int32_t>{0, 2}));
}

TEST(CatalogueLoader, UnicodeFolderNamesLoad) {
    TempFolder root;
    root.Write("Mosa\xc3\xafk/a.conf", Conf(2));
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    ASSERT_EQ(effects.size(), 2u);
    // With no NAME, the display name is the folder name decoded from UTF-8 into UTF-16.
    EXPECT_EQ(effects[1].folderName, "Mosa\xc3\xafk");
    EXPECT_EQ(effects[1].displayName, u"Mosa\u00efk");
}

TEST(CatalogueLoader, FolderNamesThatAreNotUtf8YieldNoEntry) {
    TempFolder root;
    root.Write("bad\xff/a.conf", Conf(2));
    // A folder name holding byte 0xFF cannot be decoded as UTF-8, so that folder gives no entry.
    EXPECT_EQ(Ids(LoadEffectCatalogue(root.Wide())), std::vector<int32_t>{0});
}

}  // namespace
