// The Windows registration: a value in the current user's Run key, read back
// through the registry as Windows reads it at logon.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "backend/platform/autostart.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
namespace platform = morvane::platform;

namespace {

const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t data[4096] = {};
    DWORD type = 0;
    DWORD bytes = sizeof data - sizeof(wchar_t);
    LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::wstring(data);
}

TEST_F(TempFolder, TheRunValueStartsTheFoldersRunnerWithTheLogonOption) {
    const fs::path folder = dir / fs::u8path("关机 任务");
    for (const std::wstring& given : {folder.wstring(), folder.wstring() + L"\\"}) {
        const auto status = platform::set_start_at_logon(true, fs::path(given).u8string());
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(run_value(L"Morvane"), L"\"" + folder.wstring() + L"\\drennet.exe\" --at-logon");
        // The registration says where it is kept.
        EXPECT_EQ(status.text,
                  "registered HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Morvane");
    }

    const auto removed = platform::set_start_at_logon(false);
    ASSERT_TRUE(removed.ok()) << removed.text;
    EXPECT_EQ(run_value(L"Morvane"), std::nullopt);
}

// Other programs' values in the same key are theirs.
TEST_F(TempFolder, RemovingTheRegistrationLeavesOtherRunValuesAlone) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring other = L"other.exe";
    RegSetValueExW(key, L"MorvaneTestOther", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(other.c_str()),
                   static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t)));
    ASSERT_TRUE(platform::set_start_at_logon(true, dir.u8string()).ok());
    ASSERT_TRUE(platform::set_start_at_logon(false).ok());
    EXPECT_EQ(run_value(L"MorvaneTestOther"), other);
    RegDeleteValueW(key, L"MorvaneTestOther");
    RegCloseKey(key);
}

TEST_F(TempFolder, EnterOwnFolderMakesTheTestProgramsFolderTheWorkingFolder) {
    const auto before = fs::current_path();
    fs::current_path(dir);
    const auto status = platform::enter_own_folder();
    const auto entered = fs::current_path();
    fs::current_path(before);
    ASSERT_TRUE(status.ok()) << status.text;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_TRUE(fs::equivalent(entered, fs::path(self).parent_path()));
}

}  // namespace
