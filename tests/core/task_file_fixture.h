#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/task_file.h"
#include "temp_folder.h"

// The records of the task file at `path`, read as the runner reads them.
inline std::vector<morvane::TaskRecord> read_task_file(const std::filesystem::path& path) {
    std::vector<morvane::TaskRecord> records;
    morvane::read_task_records(
        [&records](morvane::TaskRecord&& record) { records.push_back(std::move(record)); }, path);
    return records;
}

// Every test gets a fresh empty folder of its own with a task file in it.
class TaskFileTest : public TempFolder {
  protected:
    TaskFileTest() : TempFolder("morvane-task-file-") {}

    std::filesystem::path file() const { return dir / "config.json"; }
    void put(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
    std::string bytes() const { return read_all(file()); }
    std::string error_reading() const {
        try {
            read_task_file(file());
        } catch (const morvane::TaskFileError& e) {
            return e.what();
        }
        return "";
    }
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
