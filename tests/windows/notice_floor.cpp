// The floor that bench/notice_decision.sh measures beside the warning under
// wine: a window of plain Win32 calls, no Qt, put in the warning program's
// place. It speaks as much of the warning's protocol as the runner needs: a
// first line "prepare" is passed over, the request line brings up a window
// with the warning's title and a line of its text, which says "shown" at its
// first paint, and it ends when its input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const wchar_t title[] = L"Morvane 提醒";
const wchar_t text[] = L"60 秒后将强制关机";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    static bool said = false;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC context = BeginPaint(window, &paint);
        TextOutW(context, 20, 20, text, static_cast<int>(wcslen(text)));
        EndPaint(window, &paint);
        if (!said) {
            said = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        }
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

DWORD WINAPI end_with_input(void*) {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    ExitProcess(0);
}

}  // namespace

int main() {
    char line[4096];
    if (!std::fgets(line, sizeof line, stdin)) return 0;
    if (std::strncmp(line, "prepare", 7) == 0 && !std::fgets(line, sizeof line, stdin)) return 0;
    CreateThread(nullptr, 0, end_with_input, nullptr, 0, nullptr);
    WNDCLASSW kind{};
    kind.lpfnWndProc = window_procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    kind.lpszClassName = L"MorvaneNoticeFloor";
    RegisterClassW(&kind);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kind.lpszClassName, title, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 400, 200, nullptr, nullptr,
                                  kind.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
