// Prints what the visible windows whose title holds the argument show: the
// title, then one line per visible control,
// "class<TAB>[x] or [ ]<TAB>text<TAB>left top right bottom [row height]" (the
// mark only for check boxes, the place on the screen, and the height of a
// tree's rows), as UTF-8. Given a second argument, it clicks the visible
// button of that text instead, through the button's own message, so that
// the click does not depend on where the keyboard is. What a test of another
// program's pages reads, since their controls answer WM_GETTEXT from any
// process.
#include <windows.h>
// commctrl.h builds on the types windows.h declares.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "core/windows_text.h"

namespace {

using morvane::windows_text::utf8;

std::wstring text_of(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    // One line per control: a text's line ends shown as \n.
    std::wstring flat;
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\n')
            flat += L"\\n";
        else
            flat += c;
    }
    return flat;
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

void print(const std::wstring& line) { std::printf("%s\n", utf8(line).c_str()); }

// The text of the button to click, if any, and whether one was.
std::wstring to_click;
bool clicked = false;

BOOL CALLBACK each_control(HWND control, LPARAM) {
    if (!IsWindowVisible(control)) return TRUE;
    const std::wstring name = class_of(control);
    if (!to_click.empty()) {
        if (name == L"Button" && IsWindowEnabled(control) && text_of(control) == to_click) {
            // Posted: a click that opens a box would hold a sent one.
            PostMessageW(control, BM_CLICK, 0, 0);
            clicked = true;
            return FALSE;
        }
        return TRUE;
    }
    std::wstring mark;
    if (name == L"Button") {
        const LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX)
            mark = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"[x]" : L"[ ]";
    }
    RECT place{};
    GetWindowRect(control, &place);
    std::wstring where = std::to_wstring(place.left) + L" " + std::to_wstring(place.top) + L" " +
                         std::to_wstring(place.right) + L" " + std::to_wstring(place.bottom);
    if (name == L"SysTreeView32")
        where += L" " + std::to_wstring(SendMessageW(control, TVM_GETITEMHEIGHT, 0, 0));
    print(name + L"\t" + mark + L"\t" + text_of(control) + L"\t" + where);
    return TRUE;
}

BOOL CALLBACK each_window(HWND window, LPARAM wanted) {
    if (!IsWindowVisible(window)) return TRUE;
    const std::wstring title = text_of(window);
    if (title.find(*reinterpret_cast<const std::wstring*>(wanted)) == std::wstring::npos)
        return TRUE;
    if (to_click.empty()) print(L"window\t\t" + title);
    EnumChildWindows(window, each_control, 0);
    return !clicked;
}

}  // namespace

int main() {
    // The arguments as the starter wrote them: argv holds them in the ANSI
    // code page, which on a Chinese system is not UTF-8.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || (argc != 2 && argc != 3)) {
        std::fputs("usage: window-texts TITLE-PART [BUTTON-TEXT]\n", stderr);
        return 2;
    }
    const std::wstring wanted = argv[1];
    if (argc == 3) to_click = argv[2];
    EnumWindows(each_window, reinterpret_cast<LPARAM>(&wanted));
    return to_click.empty() || clicked ? 0 : 1;
}
