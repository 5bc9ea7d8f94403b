#include <gtest/gtest.h>

#include "core/command_line.h"

namespace {

struct LineCase {
    const char* name;
    const char* line;
    std::vector<std::string> arguments;
};

class SplitCommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(SplitCommandLine, AsTheWindowsRuntime) {
    EXPECT_EQ(morvane::split_command_line(GetParam().line), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    testing::Values(
        LineCase{"empty", "", {}}, LineCase{"only_spaces", " \t ", {}},
        LineCase{"words", "/full  /quiet\tx", {"/full", "/quiet", "x"}},
        LineCase{"quoted_folder", R"(/full "D:\My Files")", {"/full", R"(D:\My Files)"}},
        LineCase{"quotes_inside_a_word", R"(a"b c"d)", {"ab cd"}},
        LineCase{"empty_quoted", R"("" x)", {"", "x"}},
        LineCase{"escaped_quote", R"(say \"hi\")", {R"(say)", R"("hi")"}},
        LineCase{"backslashes_not_before_a_quote", R"(C:\a\\b\)", {R"(C:\a\\b\)"}},
        LineCase{"even_backslashes_before_a_quote", R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},
        LineCase{"odd_backslashes_before_a_quote", R"(a\\\"b)", {R"(a\"b)"}},
        LineCase{"doubled_quote_inside_quotes", R"("a ""b"" c")", {R"(a "b" c)"}},
        LineCase{"unclosed_quote", R"("a b)", {"a b"}},
        LineCase{"chinese", "报告 \"我的 文件\"", {"报告", "我的 文件"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
