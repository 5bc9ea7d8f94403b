// The Linux registration: an XDG autostart desktop entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/platform/autostart.h"
#include "backend/platform/boot_clock.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
namespace platform = morvane::platform;

namespace {

// The whole program runs with a home of its own, so that the cases shared
// with Windows, which know nothing of homes, never reach the real one.
class PrivateHome : public ::testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/morvane-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("HOME", folder_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }

  private:
    fs::path folder_;
};

[[maybe_unused]] ::testing::Environment* const private_home =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);

// Each test has a home of its own, and XDG_CONFIG_HOME unset unless it sets
// one, so that nothing reaches the real home.
class Autostart : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        home = dir / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
        TempFolder::TearDown();
    }

    fs::path default_entry() const { return home / ".config/autostart/morvane.desktop"; }

    fs::path home;

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The value of `key` as a desktop entry's string: the escapes undone.
std::optional<std::string> string_value(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value;
        for (size_t i = key.size() + 1; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            const char next = line[++i];
            value += next == 's'   ? ' '
                     : next == 'n' ? '\n'
                     : next == 't' ? '\t'
                     : next == 'r' ? '\r'
                                   : next;
        }
        return value;
    }
    return std::nullopt;
}

// Exec split into arguments as a desktop environment does: quoted arguments
// with '"', '`', '$' and '\' escaped inside, and "%%" for '%'.
std::vector<std::string> exec_arguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, have = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (have) arguments.push_back(current);
            current.clear();
            have = false;
        } else if (c == '"') {
            quoted = have = true;
        } else {
            current += c;
            have = true;
        }
    }
    if (have) arguments.push_back(current);
    return arguments;
}

TEST_F(Autostart, TheEntryStartsTheFoldersRunnerAtLogonInThatFolder) {
    const std::string folder = (dir / "关机 任务").string();
    const auto status = platform::set_start_at_logon(true, folder);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(read_all(default_entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Morvane\n"
              "Comment=Runs the saved shutdown and restart tasks\n"
              "Exec=\"" +
                  folder +
                  "/drennet\" --at-logon\n"
                  "Path=" +
                  folder +
                  "\n"
                  "Terminal=false\n"
                  "NoDisplay=true\n");
    // The registration says where it is kept.
    EXPECT_EQ(status.text, "registered " + default_entry().string());
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(default_entry().parent_path()), {}), 1);

    ASSERT_TRUE(platform::set_start_at_logon(false).ok());
    EXPECT_FALSE(fs::exists(default_entry()));
}

// What desktop-file-validate (desktop-file-utils) says of the entry: empty
// when it finds nothing wrong.
std::string validation_of(const fs::path& entry) {
    const std::string command = "desktop-file-validate '" + entry.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "desktop-file-validate did not run";
    std::string said;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0 && said.empty()) said = "exit status " + std::to_string(status);
    return status == 0 ? std::string() : said;
}

// Every character a folder name may hold reaches the runner's path intact,
// in an entry the Desktop Entry rules accept.
TEST_F(Autostart, ExecAndPathReadBackAsTheFolderWhateverItHolds) {
    for (const std::string name :
         {"plain", "with space", "quote\"d", "dollar$HOME", "back`tick`", "back\\slash", "100%",
          "%f", "%%", "line\nbreak", "tab\there", "end\\", "single'quote", "semi;colon&|pipe",
          "测试 任务", "\\s\\n", "ret\rurn"}) {
        const std::string folder = (dir / name).string();
        ASSERT_TRUE(platform::set_start_at_logon(true, folder).ok()) << name;
        const std::string entry = read_all(default_entry());
        EXPECT_EQ(validation_of(default_entry()), "") << name << ":\n" << entry;
        const auto exec = string_value(entry, "Exec");
        ASSERT_TRUE(exec) << entry;
        EXPECT_EQ(exec_arguments(*exec),
                  (std::vector<std::string>{folder + "/drennet", "--at-logon"}))
            << name << ": " << *exec;
        EXPECT_EQ(string_value(entry, "Path"), folder) << name;
    }
}

// A name that is not UTF-8 cannot be written in a desktop entry (nor one
// with a control character that has no escape): nothing is registered, the
// entry there before stays, and the status says why.
TEST_F(Autostart, AFolderNameTheEntryCannotHoldRegistersNothing) {
    const std::string before = (dir / "earlier").string();
    ASSERT_TRUE(platform::set_start_at_logon(true, before).ok());
    const std::string earlier = read_all(default_entry());
    for (const std::string& name : {std::string("latin1-\xe9t\xe9"), std::string("cut-\xe6\xb5"),
                                    std::string("overlong-\xc0\xaf"), std::string("bell\x07"),
                                    std::string("escape\x1b[0m")}) {
        const auto status = platform::set_start_at_logon(true, (dir / name).string());
        EXPECT_FALSE(status.ok()) << name;
        EXPECT_NE(status.text.find("cannot be named in a desktop entry"), std::string::npos)
            << status.text;
        EXPECT_EQ(read_all(default_entry()), earlier) << name;
    }
}

// The desktop's startup settings turn an entry off with Hidden=true or
// X-GNOME-Autostart-enabled=false; a Save, wanting the runner or not, keeps
// that choice, and says so.
TEST_F(Autostart, AnEntryTheUserTurnedOffStaysOff) {
    for (const std::string key : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(platform::set_start_at_logon(true, (dir / "old").string()).ok());
        EXPECT_FALSE(platform::start_at_logon_turned_off());
        // As the settings write it: another line added, with spaces as some write them.
        std::ofstream(default_entry(), std::ios::app)
            << key.substr(0, key.find('=')) << " = " << key.substr(key.find('=') + 1) << "\n";
        EXPECT_TRUE(platform::start_at_logon_turned_off());

        const std::string folder = (dir / "new").string();
        auto status = platform::set_start_at_logon(true, folder);
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_NE(status.text.find("turned off by the user"), std::string::npos) << status.text;
        const std::string entry = read_all(default_entry());
        EXPECT_NE(entry.find("\n" + key + "\n"), std::string::npos) << entry;
        EXPECT_EQ(string_value(entry, "Path"), folder);
        EXPECT_TRUE(platform::start_at_logon_turned_off());

        status = platform::set_start_at_logon(false);
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_TRUE(fs::exists(default_entry()));
        EXPECT_TRUE(platform::start_at_logon_turned_off());
        fs::remove(default_entry());
    }
}

// What XDG_CONFIG_HOME is set to; "config" stands for the absolute path of
// a folder of the test's own.
struct ConfigHome {
    const char* label;
    std::optional<std::string> value;
};

void PrintTo(const ConfigHome& home, std::ostream* out) { *out << home.label; }

class XdgConfigHome : public Autostart, public ::testing::WithParamInterface<ConfigHome> {};

// XDG_CONFIG_HOME is honoured when it is an absolute path; the base-directory
// rules say to ignore a relative or empty one.
TEST_P(XdgConfigHome, TheEntryGoesWhereItSays) {
    const fs::path config = dir / "config";
    const std::optional<std::string> value =
        GetParam().value == "config" ? config.string() : GetParam().value;
    const fs::path expected =
        GetParam().value == "config" ? config / "autostart/morvane.desktop" : default_entry();
    if (value)
        setenv("XDG_CONFIG_HOME", value->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    const std::string label = value ? "\"" + *value + "\"" : "unset";
    const auto registered = platform::set_start_at_logon(true, dir.string());
    ASSERT_TRUE(registered.ok()) << label;
    EXPECT_TRUE(fs::exists(expected)) << label;
    EXPECT_EQ(registered.text, "registered " + expected.string()) << label;
    ASSERT_TRUE(platform::set_start_at_logon(false).ok()) << label;
    EXPECT_FALSE(fs::exists(expected)) << label;
}

INSTANTIATE_TEST_SUITE_P(Values, XdgConfigHome,
                         ::testing::Values(ConfigHome{"absolute", "config"},
                                           ConfigHome{"relative", "relative/config"},
                                           ConfigHome{"empty", ""},
                                           ConfigHome{"unset", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Autostart, AnEntryThatCannotBeWrittenIsAnErrorNamingIt) {
    std::ofstream(home / ".config") << "a file where the folder would be";
    const auto status = platform::set_start_at_logon(true, dir.string());
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text.find(".config"), std::string::npos) << status.text;
    EXPECT_EQ(platform::start_at_logon_entry(), std::nullopt);
}

// The kernel's btime is the same boot time, cut to the second.
TEST(BootClock, IsTheKernelsBootTime) {
    std::ifstream stat("/proc/stat");
    long long btime = -1;
    for (std::string key; stat >> key;)
        if (key == "btime") {
            stat >> btime;
            break;
        }
    ASSERT_GT(btime, 0);
    const auto boot = std::chrono::system_clock::to_time_t(platform::boot_time());
    EXPECT_LE(std::abs(static_cast<long long>(boot) - btime), 1);
}

TEST_F(Autostart, EnterOwnFolderMakesTheTestProgramsFolderTheWorkingFolder) {
    const auto before = fs::current_path();
    fs::current_path(dir);
    const auto status = platform::enter_own_folder();
    const auto entered = fs::current_path();
    fs::current_path(before);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(entered, fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
