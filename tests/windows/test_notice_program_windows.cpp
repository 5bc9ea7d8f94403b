// The runner's side of the warning on Windows (under wine): the notice
// program's start with a pipe, its answer read back, its failures, and its
// end when the notice is destroyed. The programs are found beside this test:
// fake-notice.exe, and the real drennet-notice.exe (offscreen here).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "backend/platform/platform.h"
#include "backend/protocol/notice_protocol.h"
#include "backend/runner/notice_program.h"
#include "core/windows_text.h"

namespace morvane {
namespace {

using windows_text::wide;

constexpr std::chrono::seconds outcome_deadline{60};

NoticeRequest request_in(int seconds) {
    return {std::time(nullptr) + seconds, {{"关机->倒计时", "关机"}, {"每晚 \"重启\" \\", "重启"}}};
}

struct Shown {
    Shown(Notices& notices, const NoticeRequest& request) {
        future = promise.get_future();
        notice = notices.show(request, [this](const NoticeOutcome& outcome) {
            ++calls;
            promise.set_value(outcome);
        });
    }
    std::optional<NoticeOutcome> outcome() {
        if (future.wait_for(outcome_deadline) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    std::promise<NoticeOutcome> promise;
    std::future<NoticeOutcome> future;
    std::atomic<int> calls{0};
    std::unique_ptr<ShownNotice> notice;
};

std::string read_all(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string temp_file(const char* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::string path = windows_text::utf8(folder) + name + std::to_string(GetCurrentProcessId());
    DeleteFileW(wide(path).c_str());
    return path;
}

class FakeNotice : public ::testing::Test {
  protected:
    void behave(const std::string& how) {
        SetEnvironmentVariableW(L"MORVANE_FAKE_NOTICE", wide(how).c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"MORVANE_FAKE_NOTICE", nullptr); }
    std::unique_ptr<Notices> notices =
        make_program_notices(platform::program_beside_own("fake-notice"));
};

TEST(NoticeProgram, AMissingProgramIsAFailure) {
    std::string missing = platform::program_beside_own("no-such-notice");
    ASSERT_NE(missing.find("\\no-such-notice.exe"), std::string::npos) << missing;
    auto notices = make_program_notices(missing);
    Shown shown(*notices, request_in(60));
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->answer);
    EXPECT_EQ(outcome->failure.rfind(missing + ": ", 0), 0u) << outcome->failure;
}

// No text of a task is on the program's command line, where Qt would take a
// name such as "-reverse" as one of its own options.
TEST_F(FakeNotice, TheProgramGetsTheRequestOnItsStandardInputAndNoArgument) {
    std::string said = temp_file("notice-request-");
    behave("request:" + said);
    NoticeRequest request = request_in(60);
    request.tasks.push_back({"-platformpluginpath", "关机"});
    Shown shown(*notices, request);
    ASSERT_TRUE(shown.outcome());
    EXPECT_EQ(read_all(said), "0\n" + notice_request_line(request));
    DeleteFileW(wide(said).c_str());
}

// A program that shows no window in time (one hanging on its display) is
// ended and reported as a warning not shown.
TEST_F(FakeNotice, AProgramThatShowsNoWindowInTimeIsAFailure) {
    std::string said = temp_file("notice-pid-");
    behave("hang:" + said);
    auto limited =
        make_program_notices(platform::program_beside_own("fake-notice"), std::chrono::seconds(1));
    Shown shown(*limited, request_in(60));
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->answer);
    EXPECT_NE(outcome->failure.find("fake-notice.exe: showed no window within 1 s"),
              std::string::npos)
        << outcome->failure;
    // Wine may take longer than the limit to start it, which then ends it
    // before it has said its process ID.
    if (std::string pid = read_all(said); !pid.empty()) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid));
        if (process) {
            EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "the program still runs";
            CloseHandle(process);
        }
    }
    DeleteFileW(wide(said).c_str());
}

struct Ending {
    const char* name;
    const char* how;
    std::optional<NoticeAnswer> answer;
    const char* failure;
};

class HowItEnds : public FakeNotice, public ::testing::WithParamInterface<Ending> {};

TEST_P(HowItEnds, GivesItsOutcome) {
    behave(GetParam().how);
    Shown shown(*notices, request_in(60));
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome) << "no outcome";
    EXPECT_EQ(outcome->answer, GetParam().answer);
    if (*GetParam().failure == '\0')
        EXPECT_EQ(outcome->failure, "");
    else
        EXPECT_NE(outcome->failure.find(GetParam().failure), std::string::npos) << outcome->failure;
    EXPECT_EQ(shown.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HowItEnds,
    ::testing::Values(Ending{"postpone", "answer:postpone", NoticeAnswer::postpone, ""},
                      Ending{"skip", "answer:skip", NoticeAnswer::skip, ""},
                      Ending{"now", "answer:now", NoticeAnswer::now, ""},
                      Ending{"nothing", "answer:", std::nullopt, ""},
                      Ending{"could_not_show", "fail", std::nullopt,
                             "exited with 3 (could not show a window)"},
                      Ending{"crashed", "crash", std::nullopt, "exited with 3221225477"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeNotice, DestroyingTheNoticeEndsItsProgramAndReportsNothing) {
    std::string said = temp_file("notice-pid-");
    behave("hang:" + said);
    Shown shown(*notices, request_in(60));
    std::string pid;
    for (int i = 0; i < 3000 && pid.empty(); ++i) {
        pid = read_all(said);
        if (pid.empty()) Sleep(20);
    }
    ASSERT_FALSE(pid.empty()) << "the program did not start";
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid));
    ASSERT_NE(process, nullptr);
    shown.notice.reset();
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "the program still runs";
    CloseHandle(process);
    EXPECT_EQ(shown.calls, 0);
    DeleteFileW(wide(said).c_str());
}

// The real program, which make_notices() finds beside this test as the
// runner finds it beside itself, goes at its moment without an answer.
TEST(RealNotice, TheMomentEndsItWithoutAnAnswer) {
    auto notices = make_notices();
    for (int seconds : {3, -5}) {
        Shown shown(*notices, request_in(seconds));
        auto outcome = shown.outcome();
        ASSERT_TRUE(outcome) << seconds;
        EXPECT_FALSE(outcome->answer) << seconds;
        EXPECT_EQ(outcome->failure, "") << seconds;
    }
}

}  // namespace
}  // namespace morvane
