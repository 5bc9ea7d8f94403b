// The Windows build of the runner, end to end, as real processes under wine.
// Winsock before anything brings windows.h.
// clang-format off
#include <winsock2.h>
// clang-format on
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runner_on_wine.h"

namespace {

struct Firing {
    const char* action_name;
    const char* logged_action;
    const char* shutdown_arguments;
};

void PrintTo(const Firing& firing, std::ostream* out) { *out << firing.action_name; }

class ActionFires : public RunnerOnWine, public ::testing::WithParamInterface<Firing> {};

TEST_P(ActionFires, OneLogLineThenTheForcedCommand) {
    const Firing& firing = GetParam();
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task(firing.action_name, due, true, "中文名字")});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    EXPECT_EQ(summary(runner), std::vector<std::string>{"task 0: next " + local_text(due)});

    ASSERT_TRUE(eventually([&] { return !read_all(record).empty(); }))
        << "no shutdown.exe call; runner said: " << runner.error_text();
    // A date task fires once; a second call would show up meanwhile.
    EXPECT_TRUE(holds_throughout(1s, [&] {
        return read_all(record) == std::string(firing.shutdown_arguments) + "\n";
    })) << read_all(record);

    const std::string log = read_all(folder / "logs");
    std::smatch parts;
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(\.(\d{6}))?-(\w+)-\(\)-\{\}\n)");
    ASSERT_TRUE(std::regex_match(log, parts, line)) << '"' << log << '"';
    EXPECT_EQ(parts[4], firing.logged_action);
    EXPECT_NE(parts[3], "000000") << "zero microseconds are left out";
    auto logged = morvane::parse_date_time(parts[1].str());
    ASSERT_TRUE(logged);
    EXPECT_GE(morvane::to_epoch(*logged), due) << "fired early";
    EXPECT_LE(morvane::to_epoch(*logged), due + 10);
    EXPECT_TRUE(runner.running()) << "the runner stays after its task fired";
}

INSTANTIATE_TEST_SUITE_P(Actions, ActionFires,
                         ::testing::Values(Firing{"关机", "act_1", "-f -s -t 0"},
                                           Firing{"重启", "act_2", "-r -f -t 0"}),
                         [](const auto& info) { return std::string(info.param.logged_action); });

// 运行程序 starts the program with its arguments as written, in its own
// folder, and its exit code reaches drennet.status.
TEST_F(RunnerOnWine, ARunProgramTaskStartsTheProgramWithItsArguments) {
    const fs::path tools = folder / "my tools";
    fs::create_directories(tools);
    const fs::path program = tools / "argument-writer.exe";
    fs::copy_file(beside_this_program(L"argument-writer.exe"), program);
    const fs::path said = folder / "said";
    ASSERT_TRUE(SetEnvironmentVariableW(L"MORVANE_ARGUMENTS_FILE", said.wstring().c_str()));
    Json record = date_task("自定义", std::time(nullptr) + 2);
    record["act"][1] = {{"action", "run"},
                        {"program", program.u8string()},
                        {"arguments", R"(/full "D:\My Files" "say \"hi\"")"},
                        {"folder", ""}};
    write_tasks({record});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    const std::string exited = "drennet: act_8: exited with 7: " + program.u8string();
    ASSERT_TRUE(eventually([&] {
        return read_all(folder / "drennet.status").find(exited) != std::string::npos;
    })) << read_all(folder / "drennet.status");
    const std::string text = read_all(said);
    EXPECT_NE(text.find("[/full]\n[D:\\My Files]\n[say \"hi\"]\n"), std::string::npos) << text;
    EXPECT_TRUE(runner.running());
}

// 网络唤醒's packet, three times, reaches a listener of the test's own on
// the loopback.
TEST_F(RunnerOnWine, AWakeTaskSendsTheMagicPacketThreeTimes) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET listener = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const DWORD wait = 60'000;
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
               sizeof wait);
    Json record = date_task("局域网", std::time(nullptr) + 2);
    record["act"][1] = {{"action", "wake"},
                        {"mac", "aabbccddeeff"},
                        {"address", "127.0.0.1"},
                        {"port", ntohs(address.sin_port)}};
    write_tasks({record});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    std::string expected(6, '\xFF');
    for (int i = 0; i < 16; ++i) expected += "\xAA\xBB\xCC\xDD\xEE\xFF";
    for (int packet = 0; packet < 3; ++packet) {
        char bytes[512];
        const int got = recv(listener, bytes, sizeof bytes, 0);
        ASSERT_GT(got, 0) << "packet " << packet << ": " << runner.error_text();
        EXPECT_EQ(std::string(bytes, got), expected) << "packet " << packet;
    }
    closesocket(listener);
    WSACleanup();
    EXPECT_TRUE(runner.running());
}

class SecondRunner : public RunnerOnWine, public ::testing::WithParamInterface<const char*> {};

TEST_P(SecondRunner, EndsTheFirstAndOnlyTheFirst) {
    const std::string image = GetParam();
    write_tasks({date_task("关机", far_ahead)});
    Process& first = start_runner(image);
    Process& other = start_runner("other-runner.exe");
    ASSERT_TRUE(eventually([&] { return summary_written(first, 1) && summary_written(other, 1); }))
        << first.error_text() << other.error_text();

    Process& second = start_runner(image);
    ASSERT_TRUE(eventually([&] { return summary_written(second, 1); })) << second.error_text();
    EXPECT_TRUE(eventually([&] { return !first.running(); })) << "the first runner goes on";
    // The first runner never ran its start-up again, so it cannot have ended
    // the second; a runner under another image name is not one of them.
    EXPECT_TRUE(second.running());
    EXPECT_TRUE(other.running());
    EXPECT_EQ(read_all(record), "");
}

INSTANTIATE_TEST_SUITE_P(ImageNames, SecondRunner, ::testing::Values("drennet.exe", "关机任务.exe"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Ascii" : "Chinese");
                         });

// From a command prompt the runner can be started as `drennet`, without
// ".exe"; it is still a runner of the same name as drennet.exe, whatever
// the case of the letters.
TEST_F(RunnerOnWine, ARunnerStartedWithoutExeOrInOtherCaseEndsTheEarlierOne) {
    write_tasks({date_task("关机", far_ahead)});
    Process& first = start_runner("drennet.exe");
    ASSERT_TRUE(eventually([&] { return summary_written(first, 1); })) << first.error_text();
    fs::path program = folder / "drennet.exe";
    runners.emplace_back(program, L"drennet", folder, folder / "errors-bare");
    Process& second = runners.back();
    ASSERT_TRUE(eventually([&] { return summary_written(second, 1); })) << second.error_text();
    EXPECT_TRUE(eventually([&] { return !first.running(); }))
        << "the runner started as drennet.exe goes on";

    // The folder's names are not case-sensitive: this is the same file.
    Process& third = start_runner("DRENNET.EXE");
    ASSERT_TRUE(eventually([&] { return summary_written(third, 1); })) << third.error_text();
    EXPECT_TRUE(eventually([&] { return !second.running(); }));
    EXPECT_TRUE(third.running());
}

// Runners started at the same moment take turns ending the others, so
// exactly one is left.
TEST_F(RunnerOnWine, OfRunnersStartedAtOnceExactlyOneSurvives) {
    write_tasks({date_task("关机", far_ahead)});
    for (int round = 0; round < 5; ++round) {
        Process& a = start_runner();
        Process& b = start_runner();
        auto settled = [&](const Process& p) { return !p.running() || summary_written(p, 1); };
        ASSERT_TRUE(eventually([&] { return settled(a) && settled(b); })) << "round " << round;
        // The earlier one may be through first and still be ended by the
        // later one: wait for one to be gone.
        eventually([&] { return !a.running() || !b.running(); });
        EXPECT_EQ(int(a.running()) + int(b.running()), 1) << "round " << round;
        runners.clear();
    }
}

// The editor starts the runner through the command shell; only a program
// built for the Windows subsystem opens no console window there.
TEST(RunnerProgram, IsBuiltWithoutAConsoleWindow) {
    const std::string image = read_all(beside_this_program(L"drennet.exe"));
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_GT(image.size(), dos.e_lfanew + sizeof(IMAGE_NT_HEADERS64));
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

struct BadTaskFile {
    const char* label;
    std::optional<std::string> bytes;
};

void PrintTo(const BadTaskFile& file, std::ostream* out) { *out << file.label; }

// Each case with an earlier runner of its own, so that one that fails leaves
// the others to run.
class BadTaskFileExits : public RunnerOnWine, public ::testing::WithParamInterface<BadTaskFile> {};

TEST_P(BadTaskFileExits, AndLeavesTheEarlierRunner) {
    const BadTaskFile& c = GetParam();
    write_tasks({date_task("关机", far_ahead)});
    Process& earlier = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(earlier, 1); })) << earlier.error_text();

    if (c.bytes)
        write_task_text(*c.bytes);
    else
        fs::remove(folder / "config.json");
    Process& later = start_runner();
    auto code = later.exit_code();
    ASSERT_TRUE(code) << c.label << ": the runner did not exit";
    EXPECT_NE(*code, 0u) << c.label;
    EXPECT_NE(later.error_text().find("config.json"), std::string::npos)
        << c.label << ": " << later.error_text();
    EXPECT_TRUE(earlier.running()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Files, BadTaskFileExits,
                         ::testing::Values(BadTaskFile{"missing", std::nullopt},
                                           BadTaskFile{"not JSON", "[{\"act\": "},
                                           BadTaskFile{"not a list", "{}"},
                                           BadTaskFile{"record not an object", "[3]"}),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(RunnerOnWine, SummaryNamesWhatEachRecordBecame) {
    const std::time_t now = std::time(nullptr);
    // Next year, so that the moment does not depend on when the test runs.
    const std::string next_year = std::to_string(morvane::to_local(now).year + 1);
    const Json no_run_date = {{"act", Json::array({"关机", Json::object()})},
                              {"fac", Json::array({"倒计时", {{"trigger", "date"}}})},
                              {"name", "坏"},
                              {"is_enable", false}};
    write_tasks({
        date_task("关机", far_ahead, true, "关机->倒计时"),
        no_run_date,
        morvane::test::task("重启",
                            {{"trigger", "cron"},
                             {"year", std::stoi(next_year)},
                             {"month", 3},
                             {"hour", 23},
                             {"minute", "30"}},
                            true, "晚上"),
        morvane::test::task("重启", {{"trigger", "cron"}, {"month", 2}, {"day", 30}}, true, "从不"),
        date_task("重启", now - 3600),
        date_task("远程关机", far_ahead),
    });
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 6); })) << runner.error_text();
    auto lines = summary(runner);
    ASSERT_EQ(lines.size(), 6u) << runner.error_text();
    EXPECT_EQ(lines[0], "task 0: next " + far_ahead);
    EXPECT_EQ(lines[1], "task 1: disabled");
    // The day not given matches every day, so March begins it; the second not
    // given is 0.
    EXPECT_EQ(lines[2], "task 2: next " + next_year + "-03-01 23:30:00");
    EXPECT_EQ(lines[3], "task 3: never");
    EXPECT_EQ(lines[4], "task 4: never");
    // The reason names the action that has no entry, read intact from UTF-8.
    EXPECT_EQ(lines[5].rfind("task 5: skipped: ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5].find("远程关机"), std::string::npos) << lines[5];
    EXPECT_TRUE(runner.running());
}

// The Run key starts the runner with --at-logon from wherever the session
// starts; the runner then works in its own folder, and a pattern of every
// second first runs two minutes on.
TEST_F(RunnerOnWine, AtLogonItReadsItsOwnFoldersFileFromAnyFolder) {
    write_task_text(
        R"([{"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "second": "*"}], )"
        R"("name": "每秒", "is_enable": true}])");
    const fs::path session = folder / "session";
    fs::create_directories(session);
    write_bytes(session / "config.json", morvane::dump_task_list({date_task("关机", far_ahead)}));
    const fs::path program = folder / "drennet.exe";
    fs::copy_file(beside_this_program(L"drennet.exe"), program);

    const auto started = std::chrono::system_clock::now();
    Process* at_logon = start_at_logon(program, session);
    ASSERT_TRUE(at_logon);
    Process& runner = *at_logon;
    // The summary's two lines; what the runner says later (here, that it
    // cannot wake a machine whose power capabilities the test gives none)
    // follows them.
    const auto lines = lines_of(runner.error_text());
    ASSERT_GE(lines.size(), 2u) << runner.error_text();
    const std::string prefix = "task 0: next ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    const auto first = morvane::parse_date_time(lines[0].substr(prefix.size()));
    ASSERT_TRUE(first) << lines[0];
    const auto first_moment = std::chrono::system_clock::from_time_t(morvane::to_epoch(*first));
    EXPECT_GE(first_moment, started + 120s) << lines[0];
    EXPECT_LE(first_moment, started + 130s) << lines[0];
    EXPECT_EQ(lines[1], "started at logon: nothing runs before " + lines[0].substr(prefix.size()));
    EXPECT_TRUE(runner.running());
    EXPECT_EQ(read_all(record), "");
}

TEST_F(RunnerOnWine, AnyOtherArgumentGetsTheUsageAndLeavesTheRunningRunnerAlone) {
    write_tasks({date_task("关机", far_ahead)});
    Process& running = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(running, 1); })) << running.error_text();
    fs::remove(folder / "config.json");
    for (const wchar_t* arguments : {L" --help", L" /?", L" --at-logon --help"}) {
        const std::string label = fs::path(arguments).u8string();
        runners.emplace_back(folder / "drennet.exe", std::wstring(L".\\drennet.exe") + arguments,
                             folder, folder / ("errors-usage-" + std::to_string(runners.size())));
        Process& refused = runners.back();
        EXPECT_EQ(refused.exit_code(), std::optional<DWORD>(2)) << label;
        EXPECT_EQ(lines_of(refused.error_text()),
                  std::vector<std::string>{"usage: drennet [--at-logon]"})
            << label;
    }
    EXPECT_TRUE(running.running());
}

}  // namespace

namespace {

// Another process of the session holding the start-up mutex makes a new
// runner give up after a bounded wait, say why and change nothing: the
// running runner goes on.
TEST_F(RunnerOnWine, AHeldStartUpLockMakesANewRunnerGiveUpAndLeavesTheRunningOneAlone) {
    write_tasks({date_task("关机", far_ahead)});
    Process& running = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(running, 1); })) << running.error_text();

    Handle held(CreateMutexW(nullptr, TRUE, L"Local\\MorvaneDrennetStartUp"));
    ASSERT_TRUE(held);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "the mutex is held by someone else already";
    Process& blocked = start_runner();
    const std::optional<DWORD> code = blocked.exit_code();
    ReleaseMutex(held.get());
    ASSERT_TRUE(code) << "the new runner still waits for the lock";
    EXPECT_NE(*code, 0u);
    const std::string said = "drennet: start-up lock: held by another process for 10 s";
    EXPECT_NE(blocked.error_text().find(said), std::string::npos) << blocked.error_text();
    EXPECT_NE(read_all(folder / "drennet.status").find(said), std::string::npos);
    EXPECT_TRUE(running.running());
    EXPECT_EQ(read_all(record), "");
}

// Each of two runners reads a task file of 10,000 tasks; started 5 ms
// apart, the later start wins every time, even when the earlier one is
// through its start-up first.
TEST_F(RunnerOnWine, OfTwoRunnersStartedFiveMillisecondsApartTheLaterAlwaysWins) {
    write_tasks(std::vector<Json>(10000, date_task("关机", far_ahead)));
    int earlier_won = 0;
    for (int round = 0; round < 20; ++round) {
        Process& earlier = start_runner();
        std::this_thread::sleep_for(5ms);
        Process& later = start_runner();
        // The later one writes its summary after ending the earlier ones.
        ASSERT_TRUE(eventually([&] { return !later.running() || summary_written(later, 10000); }))
            << "round " << round;
        const bool won = later.running() && eventually([&] { return !earlier.running(); });
        if (!won) ++earlier_won;
        EXPECT_TRUE(won) << "round " << round;
        runners.clear();
    }
    EXPECT_EQ(earlier_won, 0) << "of 20 rounds";
}

struct RegisteredFolder {
    const char* what;
    bool same_program;  // the registered folder's drennet.exe is this one
};

class AtLogonRegistered : public RunnerOnWine,
                          public ::testing::WithParamInterface<RegisteredFolder> {
  protected:
    void TearDown() override {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Morvane");
        RunnerOnWine::TearDown();
    }
    const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
};

// A folder's drennet.exe may be a link to a shared install (here a hard link
// to the install's file): started at logon as the install's program, the
// runner works in the folder the Run value names when that folder's program
// is this one, and in its own folder otherwise.
TEST_P(AtLogonRegistered, ItWorksInTheRegisteredFolderWhenItsProgramIsThisOne) {
    const RegisteredFolder& c = GetParam();
    const fs::path install = folder / "install";
    const fs::path registered = folder / "registered";
    const fs::path session = folder / "session";
    for (const auto& made : {install, registered, session}) fs::create_directories(made);
    fs::copy_file(beside_this_program(L"drennet.exe"), install / "drennet.exe");
    if (c.same_program)
        ASSERT_TRUE(CreateHardLinkW((registered / "drennet.exe").c_str(),
                                    (install / "drennet.exe").c_str(), nullptr));
    else
        fs::copy_file(beside_this_program(L"drennet.exe"), registered / "drennet.exe");
    write_bytes(install / "config.json",
                morvane::dump_task_list({date_task("关机", "2098-01-01 00:00:00")}));
    write_bytes(registered / "config.json",
                morvane::dump_task_list({date_task("重启", "2097-01-01 00:00:00")}));
    const std::wstring line = L"\"" + (registered / "drennet.exe").wstring() + L"\" --at-logon";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Morvane", REG_SZ, line.c_str(),
                              static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);

    const fs::path program = install / "drennet.exe";
    Process* at_logon = start_at_logon(program, session);
    ASSERT_TRUE(at_logon);
    Process& runner = *at_logon;
    const fs::path worked_in = c.same_program ? registered : install;
    EXPECT_EQ(lines_of(runner.error_text())[0],
              std::string("task 0: next ") +
                  (c.same_program ? "2097-01-01 00:00:00" : "2098-01-01 00:00:00"))
        << c.what;
    EXPECT_TRUE(eventually([&] { return fs::exists(worked_in / "drennet.status"); })) << c.what;
    EXPECT_TRUE(runner.running()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, AtLogonRegistered,
                         ::testing::Values(RegisteredFolder{"the same program", true},
                                           RegisteredFolder{"another copy", false}),
                         [](const auto& info) {
                             return std::string(info.param.same_program ? "SameProgram"
                                                                        : "AnotherCopy");
                         });

}  // namespace
