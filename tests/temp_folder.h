#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

namespace morvane::test {

// A fresh empty folder for the running test, in the system's temporary
// folder: `stem` (UTF-8), the test's name, and a random part that keeps runs
// of the same test program at the same time apart.
inline std::filesystem::path new_test_folder(const std::string& stem) {
    // A parameterised test's name holds a '/', which must not make a folder
    // that the clean-up leaves behind.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        std::filesystem::u8path(stem + test + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace morvane::test

// Every test gets a fresh empty folder of its own, named after the test. The
// name has Chinese in it unless a fixture asks otherwise, as a user's folder
// may, and the platform layer takes its paths as UTF-8 text.
class TempFolder : public ::testing::Test {
  protected:
    explicit TempFolder(std::string stem = "morvane-测试-") : stem_(std::move(stem)) {}

    void SetUp() override { dir = morvane::test::new_test_folder(stem_); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;

  private:
    std::string stem_;
};

// That folder as the current one for the test, for code that works in ./ as
// the editor's Save does; the current folder before it comes back after.
class InTempFolder : public TempFolder {
  protected:
    using TempFolder::TempFolder;

    void SetUp() override {
        TempFolder::SetUp();
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(before_);
        TempFolder::TearDown();
    }

  private:
    std::filesystem::path before_;
};
