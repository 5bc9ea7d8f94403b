// The installer's and uninstaller's eyes on the install folder, run from
// their temporary folder before they change anything:
//
//   installer-helper editor-open FOLDER        1 if FOLDER\main.exe runs
//   installer-helper end-runners FOLDER        ends FOLDER\drennet.exe and its
//                                              warnings; prints how many ran
//   installer-helper links FOLDER LIST         1 and the place, if FOLDER or a
//                                              place of LIST in it is a link
//   installer-helper in-use FOLDER LIST        1 and the file, if one of LIST
//                                              cannot be replaced now
//   installer-helper remaining FOLDER LIST     1 and the place, if one of LIST
//                                              or a folder of it is still there
//
// LIST is a UTF-8 file of places relative to FOLDER, one a line. Processes
// are told apart by their program file's full path, never by image name
// alone, so another copy's runner (a portable copy, another user's) is left
// alone. A helper program rather than the System plugin's calls, because the
// snapshot walk, the path comparison and the wait read plainly here and are
// tried under wine as they are.
#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/windows_text.h"

namespace {

using morvane::windows_text::utf8;
using morvane::windows_text::wide;

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The full, long form of a path, so "C:\Users\..." and a short or relative
// spelling compare equal.
std::wstring full_path(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    std::wstring long_form(32768, L'\0');
    length = GetLongPathNameW(full.c_str(), long_form.data(), static_cast<DWORD>(long_form.size()));
    if (length == 0 || length >= long_form.size()) return full;
    long_form.resize(length);
    return long_form;
}

std::wstring in_folder(const std::wstring& folder, const std::wstring& name) {
    if (name.empty() || name == L".") return folder;
    return folder + L"\\" + name;
}

std::wstring image_path(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) return {};
    path.resize(length);
    return full_path(path);
}

struct OwnedHandle {
    HANDLE handle;
    ~OwnedHandle() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Calls `found` with a handle to each process whose program file is
// `program` (full path), opened with `access` besides what reading its
// path needs. The snapshot's names filter first, so only a few are opened.
template <typename Found>
void each_process_of(const std::wstring& program, DWORD access, Found found) {
    OwnedHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (snapshot.handle == INVALID_HANDLE_VALUE) return;
    const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.handle, &entry); more;
         more = Process32NextW(snapshot.handle, &entry)) {
        if (!same_path(entry.szExeFile, name)) continue;
        OwnedHandle process{
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | access, FALSE, entry.th32ProcessID)};
        if (!process.handle) continue;
        if (same_path(image_path(process.handle), program)) found(process.handle);
    }
}

bool runs(const std::wstring& program) {
    bool any = false;
    each_process_of(program, 0, [&](HANDLE) { any = true; });
    return any;
}

// Ends every process of `program` and waits for each to be gone, so its
// file can be replaced. How many there were, or -1 when one stays.
int end_all(const std::wstring& program) {
    int ended = 0;
    bool stayed = false;
    each_process_of(program, PROCESS_TERMINATE | SYNCHRONIZE, [&](HANDLE process) {
        TerminateProcess(process, 1);
        if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0)
            ++ended;
        else
            stayed = true;
    });
    return stayed ? -1 : ended;
}

std::vector<std::wstring> read_list(const char* file) {
    std::vector<std::wstring> places;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) places.push_back(wide(line));
    }
    return places;
}

// A link or junction at `path`, seen either by its mark or by the opened
// place being elsewhere than the path names (which wine shows for a link
// made on the Linux side).
bool is_link(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    OwnedHandle opened{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (opened.handle == INVALID_HANDLE_VALUE) return false;
    std::wstring final_path(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(opened.handle, final_path.data(),
                                             static_cast<DWORD>(final_path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= final_path.size()) return false;
    final_path.resize(length);
    if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path.erase(0, 4);
    return !same_path(full_path(final_path), full_path(path));
}

// Every place of the list and each folder on the way to it, below FOLDER.
std::vector<std::wstring> with_their_folders(const std::vector<std::wstring>& places) {
    std::vector<std::wstring> all;
    for (const std::wstring& place : places) {
        for (size_t cut = place.find(L'\\'); cut != std::wstring::npos;
             cut = place.find(L'\\', cut + 1))
            all.push_back(place.substr(0, cut));
        all.push_back(place);
    }
    return all;
}

// Whether the file can be opened for writing and deleting with nothing else
// holding it, as replacing it will need. A running program's file, or a DLL
// it has loaded, cannot.
bool replaceable(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    OwnedHandle opened{CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)};
    return opened.handle != INVALID_HANDLE_VALUE;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The first place of `places` for which `bad` holds, printed relative to
// the folder ("." for the folder itself): exit code 1; else 0.
template <typename Bad>
int first_bad(const std::wstring& folder, const std::vector<std::wstring>& places, Bad bad) {
    for (const std::wstring& place : places) {
        if (bad(in_folder(folder, place))) {
            std::printf("%s\n", place.empty() ? "." : utf8(place).c_str());
            return 1;
        }
    }
    return 0;
}

int usage() {
    std::fputs(
        "usage: installer-helper editor-open|end-runners FOLDER\n"
        "       installer-helper links|in-use|remaining FOLDER LIST\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::wstring folder = full_path(wide(argv[2]));
    if (command == "editor-open" && argc == 3) return runs(in_folder(folder, L"main.exe")) ? 1 : 0;
    if (command == "end-runners" && argc == 3) {
        // The runner first, so that it does not start a new warning or icon.
        const int runners = end_all(in_folder(folder, L"drennet.exe"));
        const int notices = end_all(in_folder(folder, L"drennet-notice.exe"));
        const int icons = end_all(in_folder(folder, L"drennet-tray.exe"));
        if (runners < 0 || notices < 0 || icons < 0) return 1;
        std::printf("%d\n", runners);
        return 0;
    }
    if (argc != 4) return usage();
    const std::vector<std::wstring> places = read_list(argv[3]);
    if (command == "links") {
        std::vector<std::wstring> all{L""};
        for (const std::wstring& place : with_their_folders(places)) all.push_back(place);
        return first_bad(folder, all, is_link);
    }
    if (command == "in-use")
        return first_bad(folder, places, [](const std::wstring& p) { return !replaceable(p); });
    if (command == "remaining") return first_bad(folder, with_their_folders(places), exists);
    return usage();
}
