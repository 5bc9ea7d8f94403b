#pragma once

// The main window's fixed geometry in its own pixels (Qt scales them by the
// screen's DPI): the action tabs on top, the trigger tabs below them, then
// the status line beside 添加 and 保存, and the task rows under those. The
// wine tests point at these places; the build writes them into
// window_layout.sh for them, so a line here is a plain number.
namespace morvane::window_layout {

constexpr int width = 1000;
constexpr int actions_height = 300;
constexpr int triggers_height = 460;
constexpr int buttons_y = 760;
constexpr int button_width = 150;
constexpr int button_height = 40;
constexpr int add_x = 700;
constexpr int save_x = 850;
constexpr int first_row_y = 800;
constexpr int row_height = 50;

static_assert(buttons_y == actions_height + triggers_height);
static_assert(save_x == add_x + button_width && save_x + button_width == width);
static_assert(first_row_y == buttons_y + button_height);

}  // namespace morvane::window_layout
