// The exported functions on Windows, without a GPU backend: the log lines of
// creation, the catalogue read through the Win32 file listing from Windows
// paths, and the default root beside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "temp_folder.h"
#include "windows_test_support.h"

namespace {

using wintest::KeyAt;
using wintest::Utf8;

// This creates the parent folders and overwrites the file. It takes full native paths, unlike
// TempFolder::Write, which takes a relative string.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// This returns the keys in catalogue index order, which starts with the pass-through entry.
std::vector<std::wstring> Keys(VideoEffectHandle handle) {
    std::vector<std::wstring> keys;
    for (int32_t i = 0; i < GetVideoEffectCount_(handle); ++i) keys.push_back(KeyAt(handle, i));
    return keys;
}

// Creation without a GPU backend, as the log shows it for a given root text.
std::vector<std::string> CreationLines(const std::string& rootArgument, const std::string& root, int count) {
    // These are the six creation lines in order. The root is printed twice: as passed, which reads
    // "(default)" for a null root, and as scanned. The count includes the pass-through entry, so
    // three loaded folders give 4.
    return {"[VideoEffect] CreateVideoEffectProcess type=0 backend=1 root=" + rootArgument + "\n",
            "[VideoEffect] Initialize begin: backend=1\n",
            "[VideoEffect] LoadEffectsFromFolder: scanning '" + root + "'\n",
            "[VideoEffect] effects root='" + root + "', " + std::to_string(count) + " effect(s) loaded\n",
            "[AIFaceMosaic] no GPU backend for type 1 -> running as CPU passthrough\n",
            "[VideoEffect] Initialize succeeded\n"};
}

TEST(WindowsCatalogue, ReadsAWindowsPathWithSpacesAndAccents) {
    TempFolder temp;
    // Backslashes throughout, a space and a letter outside ASCII (but inside
    // the ANSI code page, which the description files are read through).
    const std::filesystem::path root = temp.Path() / L"effects \u00e9t\u00e9";
    // The folders are written out of ID order to show that listing order does not set the index.
    WriteFile(root / L"later" / L"later.conf", R"({"ID": 9, "NAME": "Later one", "KEY": "later"})");
    WriteFile(root / L"first" / L"first.conf", R"({"ID": 4, "NAME": "First one", "KEY": "first",
        "PARAMS": [{"NAME": "Opacity", "DEFAULT": 40, "MIN": 10, "MAX": 60}]})");
    WriteFile(root / L"unnamed" / L"u.conf", R"({"ID": 6, "KEY": "unnamed"})");
    WriteFile(root / L"noid" / L"n.conf", R"({"NAME": "No id", "KEY": "noid"})");
    WriteFile(root / L"noconf" / L"readme.txt", "not a description");
    WriteFile(root / L"loose.conf", R"({"ID": 1, "KEY": "loose"})");
    const std::wstring rootText = root.wstring();
    // The root text must hold only backslashes, so the Win32 listing is tested with native
    // separators.
    ASSERT_EQ(rootText.find(L'/'), std::wstring::npos) << Utf8(rootText);

    LogCapture log;
    const wintest::OwnedEffect effect = wintest::CreateEffect(0, 1, rootText.c_str());
    ASSERT_NE(effect, nullptr);
    VideoEffectHandle handle = effect.get();
    EXPECT_EQ(log.Lines(), CreationLines(Utf8(rootText), Utf8(rootText), 4));

    // The pass-through entry comes first, then the others by ascending ID: 4, 6, 9. The folder
    // without an ID, the folder without a .conf and the .conf lying directly in the root are all
    // left out.
    EXPECT_EQ(Keys(handle), (std::vector<std::wstring>{L"none", L"first", L"unnamed", L"later"}));
    EXPECT_EQ(GetVideoEffectID_(handle, 3), 9);
    wchar_t name[FACEMOSAIC_INFO_TEXT_MAX];
    ASSERT_EQ(GetVideoEffectInfo_(handle, 1, name, nullptr), 0);
    EXPECT_STREQ(name, L"First one");
    ASSERT_EQ(GetVideoEffectInfo_(handle, 2, name, nullptr), 0);
    EXPECT_STREQ(name, L"unnamed") << "without a NAME the folder names the effect";

    // The description's range reaches the parameter calls.
    ASSERT_EQ(SelectVideoEffectByID_(handle, 4), 0);
    int32_t opacity = -1;
    ASSERT_EQ(GetVideoEffectParamInt_(handle, "Opacity", &opacity), 0);
    EXPECT_EQ(opacity, 40);
    // 99 is above the description's MAX, so reading it back gives 60, not 99.
    ASSERT_EQ(SetVideoEffectParamInt_(handle, "Opacity", 99), 0);
    ASSERT_EQ(GetVideoEffectParamInt_(handle, "Opacity", &opacity), 0);
    EXPECT_EQ(opacity, 60);
}

TEST(WindowsCatalogue, RootsThatListNothingLeaveThePassThroughEntry) {
    TempFolder temp;
    WriteFile(temp.Path() / L"plain.txt", "a file, not a folder");
    // Both a missing path and a path naming a plain file fail to open. The catalogue then holds
    // only the pass-through entry.
    for (const std::wstring& root : {(temp.Path() / L"missing").wstring(), (temp.Path() / L"plain.txt").wstring()}) {
        LogCapture log;
        const wintest::OwnedEffect effect = wintest::CreateEffect(0, 1, root.c_str());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(Keys(effect.get()), std::vector<std::wstring>{L"none"});
        const std::vector<std::string> lines = log.Lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], "[VideoEffect] LoadEffectsFromFolder: failed to open '" + Utf8(root) + "'\n");
    }
}

TEST(WindowsCatalogue, DefaultRootIsBesideTheExecutable) {
    LogCapture log;
    // A null root makes the library use the folder beside the executable. Five entries means four
    // shipped effects plus the pass-through.
    const wintest::OwnedEffect effect = wintest::CreateEffect(0, 1, nullptr);
    ASSERT_NE(effect, nullptr);
    const std::string root = Utf8(wintest::DefaultEffectsRoot());
    EXPECT_EQ(log.Lines(), CreationLines("(default)", root, 5));
    EXPECT_EQ(Keys(effect.get()), (std::vector<std::wstring>{L"none", L"source", L"blend", L"mask", L"brush"}));
}

}  // namespace
