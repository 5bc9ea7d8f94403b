#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Why a task record cannot be shown or run: one kind each, as the record
// check, the trigger's and the action's readers and the runner find it,
// written in English by problem_text (the runner's summary and status file)
// and in Chinese by problem_words (the editor), both from problem_layouts.
enum class ProblemKind {
    missing,
    not_text,
    value_not_text,
    not_a_named_list,
    not_a_pair,
    not_a_boolean,
    trigger_parameters_not_an_object,
    action_parameters_not_an_object,
    none_of,
    neither_date_nor_cron,
    foreign_to_condition,
    foreign_to_action,
    cron_gives_none,
    not_a_number,
    not_whole,
    not_star_or_digits,
    neither_number_nor_text,
    out_of_range,
    not_a_moment,
    beyond_the_clock,
    empty,
    a_path,
    not_a_full_path,
    not_a_mac,
    no_such_action,
};

// A problem's kind and the fields its layout has; the others stay empty.
struct Problem {
    ProblemKind kind;
    // The member's name in the record, without its quotes.
    std::string member;
    // The member's value as JSON shows it.
    std::string value;
    // The range the value is out of.
    long long least = 0;
    long long greatest = 0;
    // The names a value may take (or a pattern may give), or the one
    // condition or action a member is foreign to.
    std::vector<std::string> names;

    friend bool operator==(const Problem& a, const Problem& b);
    friend bool operator!=(const Problem& a, const Problem& b) { return !(a == b); }
};

// One kind's English layout and Chinese words, made of text and these fields:
//   {member}  the member's name (a name holds no quote)
//   {value}   the value as JSON shows it; in the Chinese words {text} is the
//             same without the quotes of a JSON text
//   {range}   least-greatest, "0-59"
//   {names}   each name quoted, joined by ", " (in the Chinese words by "、")
// What follows a {value} is the rule's own text, which no value can end in,
// so a value is read up to the last place that text stands.
//
// Adding a kind is this one change: its name in ProblemKind and its row
// here, at the same place. The editor's words are the row's own, and the
// table test of tests/editor/test_messages.cpp asks for Chinese words of
// every kind that read back from its English.
struct ProblemLayout {
    ProblemKind kind;
    const char* text;
    const char* words;
};

inline constexpr ProblemLayout problem_layouts[] = {
    {ProblemKind::missing, "\"{member}\" is missing", "缺少 \"{member}\""},
    {ProblemKind::not_text, "\"{member}\" is not text", "\"{member}\" 不是文本"},
    {ProblemKind::value_not_text, "\"{member}\" {value} is not text",
     "\"{member}\" 的值 {value} 不是文本"},
    {ProblemKind::not_a_named_list, "\"{member}\" is not a list that starts with a name",
     "\"{member}\" 不是以名称开头的列表"},
    {ProblemKind::not_a_pair, "\"{member}\" is not a pair of a text and an object",
     "\"{member}\" 不是由文本和对象组成的一对"},
    {ProblemKind::not_a_boolean, "\"{member}\" is neither true nor false",
     "\"{member}\" 既不是 true 也不是 false"},
    {ProblemKind::trigger_parameters_not_an_object, "the trigger parameters are not an object",
     "触发参数不是对象"},
    {ProblemKind::action_parameters_not_an_object, "the action parameters are not an object",
     "动作参数不是对象"},
    {ProblemKind::none_of, "\"{member}\" {value} is none of {names}",
     "\"{member}\" 的值 {value} 不是 {names} 中的任何一个"},
    // As a runner from before the condition trigger still says it.
    {ProblemKind::neither_date_nor_cron, "\"{member}\" {value} is neither \"date\" nor \"cron\"",
     "\"{member}\" 的值 {value} 既不是 \"date\" 也不是 \"cron\""},
    {ProblemKind::foreign_to_condition, "\"{member}\" is not a member of a {names} condition",
     "\"{member}\" 不是 {names} 条件的成员"},
    {ProblemKind::foreign_to_action, "\"{member}\" is not a member of a {names} action",
     "\"{member}\" 不是 {names} 动作的成员"},
    {ProblemKind::cron_gives_none, "\"cron\" gives none of {names}",
     "\"cron\" 触发器没有给出 {names} 中的任何一项"},
    {ProblemKind::not_a_number, "\"{member}\" {value} is not a number",
     "\"{member}\" 的值 {value} 不是数字"},
    {ProblemKind::not_whole, "\"{member}\" {value} is not a whole number",
     "\"{member}\" 的值 {value} 不是整数"},
    {ProblemKind::not_star_or_digits, "\"{member}\" {value} is neither \"*\" nor decimal digits",
     "\"{member}\" 的值 {value} 既不是 \"*\" 也不是数字"},
    {ProblemKind::neither_number_nor_text, "\"{member}\" {value} is neither a number nor text",
     "\"{member}\" 的值 {value} 既不是数字也不是文本"},
    {ProblemKind::out_of_range, "\"{member}\" {value} is out of range {range}",
     "\"{member}\" 的值 {value} 超出范围 {range}"},
    {ProblemKind::not_a_moment,
     "\"{member}\" {value} is not a date and time laid out as \"%Y-%m-%d %H:%M:%S\"",
     "\"{member}\" 的值 {value} 不是“年-月-日 时:分:秒”格式的日期和时间"},
    {ProblemKind::beyond_the_clock,
     "\"{member}\" {value} is beyond what this system's clock can show",
     "\"{member}\" 的值 {value} 超出了本系统时钟能表示的范围"},
    {ProblemKind::empty, "\"{member}\" \"\" is empty", "\"{member}\" 的值为空"},
    {ProblemKind::a_path, "\"{member}\" {value} is a path, not the bare name of a program",
     "\"{member}\" 的值 {value} 是路径，不是程序的名称"},
    {ProblemKind::not_a_full_path, "\"{member}\" {value} is not a full path",
     "\"{member}\" 的值 {value} 不是完整路径"},
    {ProblemKind::not_a_mac, "\"{member}\" {value} is not a MAC address like \"AA:BB:CC:DD:EE:FF\"",
     "\"{member}\" 的值 {value} 不是形如 \"AA:BB:CC:DD:EE:FF\" 的网卡地址"},
    // The runner's own check: the action is one it does not know.
    {ProblemKind::no_such_action, "\"{member}\": no action named {value}",
     "执行程序没有动作“{text}”"},
};

// A problem of a member, or of its value as JSON shows it.
Problem member_problem(ProblemKind kind, std::string member, std::string value = {});

// A value out of the range least-greatest.
Problem out_of_range(std::string member, std::string value, long long least, long long greatest);

// A problem with names: those a value may take, or the one a member is
// foreign to.
Problem names_problem(ProblemKind kind, std::string member, std::string value,
                      std::vector<std::string> names);

const ProblemLayout& layout_of(ProblemKind kind);

// The problem in English, as the runner writes it.
std::string problem_text(const Problem& problem);

// The problem again from its English; none for a text of no kind.
std::optional<Problem> parse_problem(std::string_view text);

// The problem in its kind's Chinese words.
std::string problem_words(const Problem& problem);

}  // namespace morvane
