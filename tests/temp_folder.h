// A fresh folder under the test temp directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Each instance owns one directory named after the running suite and test. The directory is wiped
// both when the instance is made and when it is destroyed, so a folder left by an earlier run of
// the same test starts empty.
class TempFolder {
public:
    TempFolder() {
        // This dereferences the current test's info, so a TempFolder can only be made while a
        // gtest test is running.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(::testing::TempDir()) /
                (std::string("facemosaic_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::u16string Wide() const { return path_.u16string(); }

    // Writes a file at a path relative to the folder, creating its parents.
    void Write(const std::string& relative, const std::string& content) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // This overwrites any existing file. Binary mode writes the content byte for byte, and a
        // file that cannot be opened is skipped without an error.
        std::ofstream(file, std::ios::binary) << content;
    }
    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }

private:
    std::filesystem::path path_;
};
