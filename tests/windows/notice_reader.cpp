// Shows one warning as the runner does, through make_notices(), which finds
// drennet-notice.exe beside this program, and writes how it ended:
// "answer WORD", "none" or "failure TEXT".
//   notice-reader SECONDS   the moment that many seconds from now
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>

#include "backend/notice.h"
#include "backend/notice_protocol.h"

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    std::promise<morvane::NoticeOutcome> ended;
    auto notices = morvane::make_notices();
    auto shown =
        notices->show({std::time(nullptr) + std::atoi(argv[1]), {{"关机->倒计时", "关机"}}},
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
