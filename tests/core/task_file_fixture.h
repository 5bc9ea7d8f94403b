#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/task_file.h"

// Every test gets a fresh empty folder of its own; the random part keeps runs
// of the same test program at the same time apart.
class TaskFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("morvane-task-file-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path file() const { return dir / "config.json"; }
    void put(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
    std::string bytes() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string error_reading() const {
        try {
            morvane::read_task_file(file());
        } catch (const morvane::TaskFileError& e) {
            return e.what();
        }
        return "";
    }

    std::filesystem::path dir;
};

inline morvane::TaskRecord countdown_record() {
    using morvane::Json;
    morvane::TaskRecord fac_params;
    fac_params["trigger"] = "date";
    fac_params["run_date"] = morvane::LocalDateTime{2026, 12, 24, 9, 5, 0};
    morvane::TaskRecord record;
    record["act"] = Json::array({"关机", Json::object()});
    record["fac"] = Json::array({"倒计时", fac_params});
    record["name"] = "关机->倒计时";
    record["is_enable"] = true;
    return record;
}
