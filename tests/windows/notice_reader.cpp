// Shows one warning as the runner does, through make_notices(), which finds
// drennet-notice.exe beside this program, and writes how it ended:
// "answer WORD", "none" or "failure TEXT".
//   notice-reader SECONDS [NAME]   the moment that many seconds from now, for
//                                  a task NAME (关机->倒计时 unless given)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>

#include "backend/protocol/notice_protocol.h"
#include "backend/runner/notice.h"

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) return 2;
    const std::string name = argc == 3 ? argv[2] : "关机->倒计时";
    std::promise<morvane::NoticeOutcome> ended;
    auto notices = morvane::make_notices();
    auto shown =
        notices->show({std::time(nullptr) + std::atoi(argv[1]), {{name, "关机"}}},
                      [&](const morvane::NoticeOutcome& outcome) { ended.set_value(outcome); });
    morvane::NoticeOutcome outcome = ended.get_future().get();
    if (outcome.answer)
        std::printf("answer %s\n", morvane::answer_word(*outcome.answer));
    else if (!outcome.failure.empty())
        std::printf("failure %s\n", outcome.failure.c_str());
    else
        std::printf("none\n");
    return 0;
}
