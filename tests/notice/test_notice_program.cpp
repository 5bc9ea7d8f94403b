// The runner's side of the warning: make_notices() against the real notice
// program on a virtual X display (answered with real keys through xdotool),
// and against stand-ins that end as a broken program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>

#include "backend/protocol/notice_protocol.h"
#include "backend/runner/notice_program.h"
#include "eventually.h"
#include "temp_folder.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Longer than eventually's: the program starts Qt on a loaded machine.
constexpr std::chrono::seconds outcome_deadline{60};

NoticeRequest request_in(int seconds) {
    return {std::time(nullptr) + seconds, {{"关机->倒计时", "关机"}, {"每晚 \"重启\"", "重启"}}};
}

// One warning shown, with its outcome once it ended.
struct Shown {
    Shown(Notices& notices, const NoticeRequest& request) {
        notice = notices.show(request, [this](const NoticeOutcome& outcome) {
            ++calls;
            promise.set_value(outcome);
        });
        future = promise.get_future();
    }
    std::optional<NoticeOutcome> outcome() {
        if (future.wait_for(outcome_deadline) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
    // For a failure message: how it ended, if it has.
    std::string told() const {
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return "the notice has not ended";
        const NoticeOutcome& ended = future.get();
        return "the notice ended " + std::string(ended.answer ? "with an answer" : "unanswered") +
               (ended.failure.empty() ? "" : ": " + ended.failure);
    }

    std::promise<NoticeOutcome> promise;
    std::shared_future<NoticeOutcome> future;
    std::atomic<int> calls{0};
    std::unique_ptr<ShownNotice> notice;
};

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The visible notice windows on the display, by their exact title.
std::string notice_windows() {
    return run("xdotool search --onlyvisible --name '^Morvane 提醒$' 2>/dev/null");
}

// The running processes of the real notice program.
int notice_processes() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == fs::path(NOTICE_PROGRAM)) ++count;
    }
    return count;
}

class NoticeProgram : public TempFolder {
  protected:
    // A stand-in notice program: a shell script.
    std::string stand_in(const std::string& body) {
        fs::path file = dir / "drennet-notice";
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        chmod(file.c_str(), 0755);
        return file.string();
    }
};

TEST_F(NoticeProgram, AMissingProgramIsAFailure) {
    auto notices = make_program_notices((dir / "drennet-notice").string());
    Shown shown(*notices, request_in(60));
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->answer);
    EXPECT_NE(outcome->failure.find((dir / "drennet-notice").string()), std::string::npos)
        << outcome->failure;
    EXPECT_NE(outcome->failure.find("No such file"), std::string::npos) << outcome->failure;
}

// make_notices() looks beside this process's own program file, where the
// test program has no notice program.
TEST_F(NoticeProgram, TheRunnersNoticeIsTheOneBesideItsOwnProgramFile) {
    auto notices = make_notices();
    Shown shown(*notices, request_in(60));
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "drennet-notice";
    EXPECT_EQ(outcome->failure, beside.string() + ": No such file or directory")
        << outcome->failure;
}

// No text of a task is on the program's command line, where Qt would take a
// name such as "-reverse" as one of its own options.
TEST_F(NoticeProgram, TheProgramGetsTheRequestOnItsStandardInputAndNoArgument) {
    fs::path said = dir / "request", counted = dir / "arguments";
    auto notices = make_program_notices(
        stand_in("echo $# > '" + counted.string() + "'; head -n 1 > '" + said.string() + "'"));
    NoticeRequest request = request_in(60);
    request.tasks.push_back({"-platformpluginpath", "关机"});
    Shown shown(*notices, request);
    ASSERT_TRUE(shown.outcome());
    EXPECT_EQ(read_all(counted), "0\n");
    EXPECT_EQ(read_all(said), notice_request_line(request));
    auto back = parse_notice_request(notice_request_line(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moment, request.moment);
    ASSERT_EQ(back->tasks.size(), 3u);
    EXPECT_EQ(back->tasks[1].name, "每晚 \"重启\"");
    EXPECT_EQ(back->tasks[1].action, "重启");
    EXPECT_EQ(back->tasks[2].name, "-platformpluginpath");
}

// Tasks that join a warning on the screen come as "add" lines on the open
// standard input, in order, before the program has started or after.
TEST_F(NoticeProgram, AddedRequestsFollowOnTheProgramsStandardInput) {
    fs::path said = dir / "added", started = dir / "started";
    auto notices = make_program_notices(stand_in("read -r first; : > '" + started.string() +
                                                 "'; echo shown; read -r one; read -r "
                                                 "two; printf '%s\\n%s\\n' \"$one\" \"$two\" > '" +
                                                 said.string() + ".part'; mv '" + said.string() +
                                                 ".part' '" + said.string() + "'; echo 'skip 3'"));
    const NoticeRequest first = request_in(60);
    const NoticeRequest early{first.moment + 1, {{"早到的", "重启"}}};
    const NoticeRequest late{first.moment + 2, {{"用户 离开", "关机"}}};
    Shown shown(*notices, first);
    shown.notice->add(early);
    ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
    shown.notice->add(late);
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->answer, NoticeAnswer::skip);
    EXPECT_EQ(outcome->covers, 3u);
    EXPECT_EQ(read_all(said), notice_addition_line(early) + notice_addition_line(late));
    auto back = parse_notice_addition(notice_addition_line(late));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moment, late.moment);
    ASSERT_EQ(back->tasks.size(), 1u);
    EXPECT_EQ(back->tasks[0].name, "用户 离开");
    EXPECT_FALSE(parse_notice_addition(notice_request_line(late)));
}

// The answer says how many requests the window listed; a bare word is for the
// first only, which is all a program that knows no "add" lines has shown.
TEST(NoticeAnswerLine, SaysHowManyRequestsItHoldsFor) {
    const struct {
        const char* output;
        std::optional<NoticeAnswer> answer;
        size_t covers;
    } cases[] = {
        {"skip 2\n", NoticeAnswer::skip, 2},
        {"qt: a message\r\nnow 1\r\n", NoticeAnswer::now, 1},
        {"postpone\n", NoticeAnswer::postpone, 1},
        {"skip two\nskip x 2\n", std::nullopt, 0},
        {"skips 2\n", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto found = find_answer(c.output);
        EXPECT_EQ(found.has_value(), c.answer.has_value()) << c.output;
        if (!found || !c.answer) continue;
        EXPECT_EQ(found->answer, *c.answer) << c.output;
        EXPECT_EQ(found->covers, c.covers) << c.output;
    }
    EXPECT_EQ(answer_line(NoticeAnswer::now, 2), "now 2\n");
}

struct Ending {
    const char* name;
    const char* script;
    std::optional<NoticeAnswer> answer;
    const char* failure;  // a part of the failure's text; "" for none
};

class HowItEnds : public NoticeProgram, public ::testing::WithParamInterface<Ending> {};

TEST_P(HowItEnds, GivesItsOutcome) {
    auto notices = make_program_notices(stand_in(GetParam().script));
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
    ::testing::Values(Ending{"answered", "echo skip", NoticeAnswer::skip, ""},
                      Ending{"answered_after_qt_messages",
                             "echo 'qt.qpa.fonts: no font' >&2; printf 'now\\r\\n'",
                             NoticeAnswer::now, ""},
                      Ending{"moment_came", "exit 0", std::nullopt, ""},
                      Ending{"could_not_show", "echo 'could not connect to display' >&2; exit 3",
                             std::nullopt, "exited with 3 (could not connect to display)"},
                      Ending{"crashed", "kill -SEGV $$", std::nullopt, "ended by signal 11"},
                      // A program it started keeps the pipe open: the outcome still comes
                      // when the notice program itself ends.
                      Ending{"left_a_program_behind", "sleep 300 >/dev/stdout & echo postpone",
                             NoticeAnswer::postpone, ""},
                      // One write larger than the pipe holds, the answer at its end: the
                      // program's end of the pipe blocks until the runner has read it
                      // all, and the answer after so much output is still heard.
                      Ending{"answered_after_filling_the_pipe",
                             "exec python3 -c \"import os; os.write(1, b'x' * 300000 + "
                             "b'\\\\nskip\\\\n')\"",
                             NoticeAnswer::skip, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that hangs on its display shows no window and says nothing: after
// its time it is ended and reported as a warning that could not be shown.
// One that said its window is up may take its time to be answered.
TEST_F(NoticeProgram, AProgramThatShowsNoWindowInTimeIsAFailure) {
    const struct {
        const char* script;
        std::optional<NoticeAnswer> answer;
        const char* failure;
    } cases[] = {
        {"echo 'waiting for the display' >&2; exec sleep 300", std::nullopt,
         "showed no window within 1 s (waiting for the display)"},
        {"echo shown; sleep 3; echo now", NoticeAnswer::now, ""},
    };
    for (const auto& c : cases) {
        auto notices = make_program_notices(stand_in(c.script), std::chrono::seconds(1));
        Shown shown(*notices, request_in(60));
        auto outcome = shown.outcome();
        ASSERT_TRUE(outcome) << c.script;
        EXPECT_EQ(outcome->answer, c.answer) << c.script;
        if (*c.failure == '\0')
            EXPECT_EQ(outcome->failure, "") << c.script;
        else
            EXPECT_EQ(outcome->failure, (dir / "drennet-notice").string() + ": " + c.failure)
                << c.script;
    }
}

TEST_F(NoticeProgram, DestroyingTheNoticeEndsItsProgramAndReportsNothing) {
    fs::path started = dir / "started";
    auto notices =
        make_program_notices(stand_in("echo $$ > '" + started.string() + "'; exec sleep 300"));
    Shown shown(*notices, request_in(60));
    ASSERT_TRUE(eventually([&] { return !read_all(started).empty(); }));
    std::string pid = read_all(started);
    pid.pop_back();
    shown.notice.reset();
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << "process " << pid << " still runs";
    EXPECT_EQ(shown.calls, 0);
}

// The real window, on the display the test runs on.
class RealNotice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test needs an X display";
        notices = make_program_notices(NOTICE_PROGRAM);
    }
    // The window's ID once it is up.
    std::string wait_for_window() {
        std::string window;
        eventually([&] { return !(window = notice_windows()).empty(); }, outcome_deadline);
        if (!window.empty()) window.erase(window.find('\n'));
        return window;
    }
    std::unique_ptr<Notices> notices;
};

struct Key {
    const char* name;
    const char* keys;
    NoticeAnswer answer;
};

class AnsweredByKey : public RealNotice, public ::testing::WithParamInterface<Key> {};

TEST_P(AnsweredByKey, TheAnswerComesBack) {
    Shown shown(*notices, request_in(120));
    std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled Morvane 提醒; " << shown.told();
    run("xdotool windowfocus --sync " + window + " key " + GetParam().keys);
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome) << "no outcome";
    EXPECT_EQ(outcome->answer, GetParam().answer);
    EXPECT_EQ(outcome->failure, "");
    EXPECT_TRUE(eventually([] { return notice_windows().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, AnsweredByKey,
                         ::testing::Values(Key{"postpone", "alt+d", NoticeAnswer::postpone},
                                           Key{"skip", "alt+s", NoticeAnswer::skip},
                                           Key{"now", "alt+n", NoticeAnswer::now}),
                         [](const auto& info) { return std::string(info.param.name); });

// A task's name that Qt would take for one of its options, were it on the
// command line: -reverse and -widgetcount are taken out of the arguments,
// -platformpluginpath takes the next one as a folder of plugins. Each is
// warned of, and answered.
class NamedLikeAnOption : public RealNotice, public ::testing::WithParamInterface<const char*> {};

TEST_P(NamedLikeAnOption, IsWarnedOf) {
    NoticeRequest request{std::time(nullptr) + 120, {{"每晚 重启", "重启"}, {GetParam(), "关机"}}};
    Shown shown(*notices, request);
    std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled Morvane 提醒; " << shown.told();
    run("xdotool windowfocus --sync " + window + " key alt+s");
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome) << "no outcome";
    EXPECT_EQ(outcome->answer, NoticeAnswer::skip);
    EXPECT_EQ(outcome->failure, "");
}

INSTANTIATE_TEST_SUITE_P(Names, NamedLikeAnOption,
                         ::testing::Values("-reverse", "-platformpluginpath", "--", "-widgetcount"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param))
                                 if (std::isalpha(static_cast<unsigned char>(c))) name += c;
                             return std::to_string(info.index) + "_" + name;
                         });

// A task that joins the window on the screen: still one window, and the
// answer holds for both requests.
TEST_F(RealNotice, ATaskThatJoinsIsAnsweredWithTheWindowsFirst) {
    const NoticeRequest first = request_in(120);
    Shown shown(*notices, first);
    std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled Morvane 提醒; " << shown.told();
    // The window grows by a row for each task when the new one is listed.
    const std::string before = run("xdotool getwindowgeometry " + window);
    shown.notice->add({first.moment + 2, {{"用户离开", "关机"}}});
    EXPECT_TRUE(eventually([&] { return run("xdotool getwindowgeometry " + window) != before; },
                           outcome_deadline));
    EXPECT_EQ(notice_windows(), window + "\n");
    run("xdotool windowfocus --sync " + window + " key alt+s");
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome) << "no outcome";
    EXPECT_EQ(outcome->answer, NoticeAnswer::skip);
    EXPECT_EQ(outcome->covers, 2u);
}

// Esc, and the keys that would press a focused or default button, leave the
// window up. (Its close button is the window manager's, and there is none
// here: the window's own test closes it offscreen.)
TEST_F(RealNotice, StrayKeysAreNoAnswer) {
    Shown shown(*notices, request_in(120));
    std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << shown.told();
    run("xdotool windowfocus --sync " + window + " key Escape Return space s");
    EXPECT_FALSE(notice_windows().empty());
    run("xdotool windowfocus --sync " + window + " key alt+s");
    auto outcome = shown.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->answer, NoticeAnswer::skip);
}

TEST_F(RealNotice, DestroyingTheNoticeClosesTheWindow) {
    Shown shown(*notices, request_in(120));
    ASSERT_FALSE(wait_for_window().empty()) << shown.told();
    EXPECT_EQ(notice_processes(), 1);
    shown.notice.reset();
    EXPECT_EQ(notice_processes(), 0);
    EXPECT_TRUE(eventually([] { return notice_windows().empty(); }));
    EXPECT_EQ(shown.calls, 0);
}

// A runner ended from outside (a Save starts a new one, which ends it) takes
// its warning with it: the window's answer would reach no one.
TEST_F(RealNotice, TheWindowGoesWhenItsRunnerEnds) {
    pid_t runner = -1;
    char* argv[] = {const_cast<char*>(NOTICE_RUNNER), nullptr};
    ASSERT_EQ(posix_spawn(&runner, NOTICE_RUNNER, nullptr, nullptr, argv, environ), 0);
    EXPECT_FALSE(wait_for_window().empty());
    EXPECT_EQ(notice_processes(), 1);
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
    EXPECT_TRUE(eventually([] { return notice_processes() == 0; }));
    EXPECT_TRUE(eventually([] { return notice_windows().empty(); }));
}

// At its moment the window goes by itself, without an answer; one shown after
// its moment does not open at all.
TEST_F(RealNotice, TheMomentEndsItWithoutAnAnswer) {
    for (int seconds : {2, -5}) {
        Shown shown(*notices, request_in(seconds));
        auto outcome = shown.outcome();
        ASSERT_TRUE(outcome) << seconds;
        EXPECT_FALSE(outcome->answer) << seconds;
        EXPECT_EQ(outcome->failure, "") << seconds;
    }
    EXPECT_TRUE(notice_windows().empty());
}

TEST_F(RealNotice, WithoutADisplayItFailsAndSaysWhy) {
    std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    Shown shown(*notices, request_in(60));
    auto outcome = shown.outcome();
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->answer);
    EXPECT_NE(outcome->failure.find("display"), std::string::npos) << outcome->failure;
}

// An X display of the test's own (Xvfb, no window manager), so that no
// window of the test shows on the user's screen.
class VirtualDisplay : public ::testing::Environment {
  public:
    void SetUp() override {
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        std::string fd = std::to_string(said[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int error =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(said[1]);
        ASSERT_EQ(error, 0) << "Xvfb: " << std::strerror(error);
        std::string number;
        char c;
        while (read(said[0], &c, 1) == 1 && c != '\n') number += c;
        close(said[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Under AddressSanitizer: Qt's X11 keyboard library gives strndup a
        // name without its NUL end, and the strict string checks then read
        // on to look for one, which strndup itself never does.
        if (const char* options = std::getenv("ASAN_OPTIONS"))
            setenv("ASAN_OPTIONS", (std::string(options) + ":strict_string_checks=0").c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

const auto* const display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

}  // namespace
}  // namespace morvane
