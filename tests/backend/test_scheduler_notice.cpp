// The warning before each moment, with a clock and warnings that only the
// test moves and answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/runner/notice_status.h"
#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "eventually.h"
#include "fake_notices.h"
#include "manual_clock.h"
#include "recorded_runs.h"

using namespace std::chrono_literals;
using morvane::CalendarField;
using morvane::CalendarPattern;
using morvane::NoticeAnswer;
using morvane::Scheduler;
using TimePoint = morvane::Clock::TimePoint;

namespace {

TimePoint at(int hour, int minute, int second, int day = 24) {
    return std::chrono::system_clock::from_time_t(
        morvane::to_epoch({2026, 12, day, hour, minute, second}));
}

std::time_t seconds(TimePoint moment) { return std::chrono::system_clock::to_time_t(moment); }

std::string text(std::time_t moment) {
    return morvane::format_date_time(morvane::to_local(moment));
}

morvane::Trigger date(TimePoint moment) { return morvane::DateTrigger{seconds(moment)}; }

// A calendar pattern of minute and second (-1: every value) and, when given,
// the hour.
morvane::Trigger calendar(int minute, int second = 0, std::optional<int> hour = std::nullopt) {
    CalendarPattern pattern;
    pattern.minute = minute < 0 ? CalendarField::every() : CalendarField::exactly(minute);
    pattern.second = second < 0 ? CalendarField::every() : CalendarField::exactly(second);
    if (hour) pattern.hour = CalendarField::exactly(*hour);
    return morvane::CalendarTrigger{pattern};
}
morvane::Trigger every_minute() { return calendar(-1); }
morvane::Trigger daily_at_12_05() { return calendar(5, 0, 12); }
morvane::Trigger daily_at_12_20() { return calendar(20, 0, 12); }

void advance_to_in(ManualClock& clock, TimePoint moment) {
    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(moment - clock.now()));
}

// Every test starts half a second into 12:00:30 on 24 December 2026.
class NoticeTest : public ::testing::Test {
  protected:
    NoticeTest() {
        scheduler.on_answered([this](const Scheduler::Answered& a) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(a.job + " " + text(a.moment) + " " + answer_name(a.answer) +
                              (a.next ? " next " + text(*a.next) : ""));
        });
        scheduler.on_notice_failed([this](const std::string& failure) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(failure);
        });
    }

    static std::string answer_name(NoticeAnswer answer) {
        return answer == NoticeAnswer::postpone ? "postpone"
               : answer == NoticeAnswer::skip   ? "skip"
                                                : "now";
    }

    void advance_to(TimePoint moment) { advance_to_in(clock, moment); }

    // The runs once the scheduler sleeps again, with its hand-outs taken: an
    // action thread gets each at once, and the test waits for it by count.
    size_t runs_when_settled(size_t expected) {
        clock.settled();
        if (expected > 0) {
            EXPECT_TRUE(runs.reach(expected));
        }
        return runs.fired().size();
    }

    std::vector<std::string> answered() {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }

    const TimePoint start = at(12, 0, 30) + 500ms;
    ManualClock clock{start};
    FakeNotices notices;
    Runs runs;
    morvane::SystemConditionSampler sampler;
    Scheduler scheduler{clock, notices, sampler};
    std::mutex mutex;
    std::vector<std::string> answers;
    std::vector<std::string> failures;
};

TEST_F(NoticeTest, TheWarningShowsTheLeadBeforeTheMomentAndClosesAsTheActionRuns) {
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 0", {"午休", "关机"});
    scheduler.start();
    EXPECT_EQ(clock.settled(), at(12, 4, 0));
    advance_to(at(12, 4, 0) - 1ms);
    clock.settled();
    EXPECT_EQ(notices.count(), 0u);

    clock.advance(1ms);
    ASSERT_TRUE(notices.reach(1));
    const morvane::NoticeRequest request = notices.requests()[0];
    EXPECT_EQ(request.moment, seconds(at(12, 5, 0)));
    ASSERT_EQ(request.tasks.size(), 1u);
    EXPECT_EQ(request.tasks[0].name, "午休");
    EXPECT_EQ(request.tasks[0].action, "关机");
    EXPECT_EQ(clock.settled(), at(12, 5, 0));
    EXPECT_TRUE(notices.open(0));

    advance_to(at(12, 5, 0) - 1ms);
    EXPECT_EQ(runs_when_settled(0), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(runs.fired(), std::vector<TimePoint>{at(12, 5, 0)});
    EXPECT_TRUE(notices.reach_closed(0));
    EXPECT_EQ(notices.count(), 1u);
}

// An action that loses nothing (a lock, a program started) runs at its
// moment with no warning before it, beside a shutdown that is warned.
TEST_F(NoticeTest, AnUnwarnedActionRunsAtItsMomentWithNoWarning) {
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 0", {"锁屏", "锁定", false});
    scheduler.start();
    EXPECT_EQ(clock.settled(), at(12, 5, 0));
    advance_to(at(12, 5, 0) - 1ms);
    EXPECT_EQ(runs_when_settled(0), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(runs.fired(), std::vector<TimePoint>{at(12, 5, 0)});
    EXPECT_EQ(notices.count(), 0u);
}

// Less than the lead left when the job is added (a late start, a Save just
// before the moment): the warning shows at once, and the action keeps its
// moment. A moment already come, within the grace, runs unwarned.
TEST_F(NoticeTest, ALateStartWarnsAtOnceAndActsOnTime) {
    struct Case {
        const char* label;
        morvane::Trigger trigger;
        TimePoint moment;
        bool warned;
    };
    const Case cases[] = {
        {"date 10 s ahead", date(at(12, 0, 40)), at(12, 0, 40), true},
        {"date 59 s ahead", date(at(12, 1, 29)), at(12, 1, 29), true},
        {"every minute", every_minute(), at(12, 1, 0), true},
        {"date 20 s past", date(at(12, 0, 10)), start, false},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        scheduler.add_job(runs.action(), c.trigger);
        scheduler.start();
        if (c.warned) {
            EXPECT_EQ(clock.settled(), c.moment) << c.label;
            ASSERT_EQ(notices.count(), 1u) << c.label;
            EXPECT_EQ(notices.requests()[0].moment, seconds(c.moment)) << c.label;
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(c.moment - start));
        }
        ASSERT_TRUE(runs.reach(1)) << c.label;
        EXPECT_EQ(runs.fired()[0], c.moment) << c.label;
        if (!c.warned) {
            EXPECT_EQ(notices.count(), 0u) << c.label;
        }
    }
}

// Each answer, for a date and for a pattern daily at 12:05, warned at 12:04:
// what runs before the moment, at it, and what the scheduler waits for next.
TEST_F(NoticeTest, EachAnswerDoesWhatItSays) {
    struct Case {
        const char* label;
        morvane::Trigger trigger;
        std::optional<NoticeAnswer> answer;  // none: closed unanswered
        std::vector<TimePoint> fired;        // by 12:05 and a moment after
        std::optional<TimePoint> next;       // the next event then
        std::string reported;
    };
    const TimePoint warned = at(12, 4, 0);
    const Case cases[] = {
        {"date, no answer", date(at(12, 5, 0)), std::nullopt, {at(12, 5, 0)}, std::nullopt, ""},
        {"date, postpone",
         date(at(12, 5, 0)),
         NoticeAnswer::postpone,
         {},
         at(12, 14, 0),
         "task 2026-12-24 12:05:00 postpone next 2026-12-24 12:15:00"},
        {"date, skip",
         date(at(12, 5, 0)),
         NoticeAnswer::skip,
         {},
         std::nullopt,
         "task 2026-12-24 12:05:00 skip"},
        {"date, now",
         date(at(12, 5, 0)),
         NoticeAnswer::now,
         {warned},
         std::nullopt,
         "task 2026-12-24 12:05:00 now"},
        {"daily, no answer", daily_at_12_05(), std::nullopt, {at(12, 5, 0)}, at(12, 4, 0, 25), ""},
        {"daily, postpone",
         daily_at_12_05(),
         NoticeAnswer::postpone,
         {},
         at(12, 14, 0),
         "task 2026-12-24 12:05:00 postpone next 2026-12-24 12:15:00"},
        {"daily, skip",
         daily_at_12_05(),
         NoticeAnswer::skip,
         {},
         at(12, 4, 0, 25),
         "task 2026-12-24 12:05:00 skip"},
        {"daily, now",
         daily_at_12_05(),
         NoticeAnswer::now,
         {warned},
         at(12, 4, 0, 25),
         "task 2026-12-24 12:05:00 now"},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        std::vector<std::string> reported;
        scheduler.on_answered([&](const Scheduler::Answered& a) {
            reported.push_back(a.job + " " + text(a.moment) + " " + answer_name(a.answer) +
                               (a.next ? " next " + text(*a.next) : ""));
        });
        scheduler.add_job(runs.action(), c.trigger, "task");
        scheduler.start();
        clock.settled();
        advance_to_in(clock, warned);
        ASSERT_TRUE(notices.reach(1)) << c.label;
        clock.settled();
        if (c.answer)
            EXPECT_TRUE(notices.answer(0, *c.answer)) << c.label;
        else
            EXPECT_TRUE(notices.dismiss(0)) << c.label;
        clock.settled();
        // The notice ends with its answer; left unanswered it stays until the
        // moment.
        if (c.answer) {
            EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        }
        advance_to_in(clock, at(12, 5, 0));
        EXPECT_EQ(clock.settled(), c.next) << c.label;
        if (!c.fired.empty()) {
            EXPECT_TRUE(runs.reach(c.fired.size())) << c.label;
        }
        EXPECT_EQ(runs.fired(), c.fired) << c.label;
        EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        EXPECT_EQ(reported, c.reported.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.reported})
            << c.label;
    }
}

// Postponed, and postponed again: each time warned again the lead before the
// new moment; unanswered the third time, it runs then.
TEST_F(NoticeTest, AFiringPostponedTwiceRunsTwentyMinutesLate) {
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 0");
    scheduler.start();
    const TimePoint warnings[] = {at(12, 4, 0), at(12, 14, 0), at(12, 24, 0)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(clock.settled(), warnings[i]);
        advance_to(warnings[i]);
        ASSERT_TRUE(notices.reach(i + 1));
        EXPECT_EQ(notices.requests()[i].moment, seconds(warnings[i] + 60s));
        clock.settled();
        if (i < 2) {
            EXPECT_TRUE(notices.answer(i, NoticeAnswer::postpone));
        }
    }
    EXPECT_EQ(clock.settled(), at(12, 25, 0));
    advance_to(at(12, 15, 0));
    EXPECT_EQ(runs_when_settled(0), 0u);
    advance_to(at(12, 25, 0));
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(runs.fired(), std::vector<TimePoint>{at(12, 25, 0)});
    EXPECT_EQ(answered(), (std::vector<std::string>{
                              "task 0 2026-12-24 12:05:00 postpone next 2026-12-24 12:15:00",
                              "task 0 2026-12-24 12:15:00 postpone next 2026-12-24 12:25:00"}));
}

// A calendar job's postponed firing that reaches its next regular moment is
// that one firing: it runs once, at the regular moment, which is warned as
// any other.
TEST_F(NoticeTest, APostponedFiringThatReachesTheNextRegularMomentIsThatOneFiring) {
    struct Case {
        const char* label;
        morvane::Trigger trigger;
        TimePoint moment;
        TimePoint becomes;
        std::vector<TimePoint> fired;
    };
    // Every second, the current second 12:00:30 runs at once, unwarned.
    const Case cases[] = {
        {"every minute", every_minute(), at(12, 1, 0), at(12, 2, 0), {at(12, 2, 0)}},
        {"every second", calendar(-1, -1), at(12, 0, 31), at(12, 0, 32), {start, at(12, 0, 32)}},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        std::vector<std::string> reported;
        scheduler.on_answered(
            [&](const Scheduler::Answered& a) { reported.push_back(a.next ? text(*a.next) : ""); });
        scheduler.add_job(runs.action(), c.trigger, "task 0");
        scheduler.start();
        // Less than the lead ahead, the first moment is warned at once.
        EXPECT_EQ(clock.settled(), c.moment) << c.label;
        ASSERT_EQ(notices.count(), 1u) << c.label;
        EXPECT_TRUE(notices.answer(0, NoticeAnswer::postpone)) << c.label;
        const TimePoint warned = c.becomes - morvane::notice_lead;
        if (warned > start) {
            EXPECT_EQ(clock.settled(), warned) << c.label;
            advance_to_in(clock, warned);
        }
        ASSERT_TRUE(notices.reach(2)) << c.label;
        EXPECT_EQ(clock.settled(), c.becomes) << c.label;
        EXPECT_EQ(reported, std::vector<std::string>{text(seconds(c.becomes))}) << c.label;
        EXPECT_EQ(notices.requests()[1].moment, seconds(c.becomes)) << c.label;

        // A firing before it runs to its end first: an action still running
        // when its next moment comes skips that moment.
        ASSERT_TRUE(runs.reach(c.fired.size() - 1)) << c.label;
        ASSERT_TRUE(eventually([&] { return scheduler.running() == 0; })) << c.label;
        advance_to_in(clock, c.becomes);
        ASSERT_TRUE(runs.reach(c.fired.size())) << c.label;
        clock.settled();
        EXPECT_EQ(runs.fired(), c.fired) << c.label;
    }
}

// Two tasks due at one moment share one warning naming both, and its answer
// holds for both; a task due a second later has its own.
// Tasks due at one moment share one request; a task due a second later
// joins the warning on the screen instead of opening a second window over
// it, and the answer holds for all three.
TEST_F(NoticeTest, TasksDueAtOneMomentShareOneWarningAndItsAnswer) {
    Runs later;
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 0", {"一", "关机"});
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 1", {"二", "重启"});
    scheduler.add_job(later.action(), date(at(12, 5, 1)), "task 2", {"三", "关机"});
    scheduler.start();
    clock.settled();
    advance_to(at(12, 4, 1));
    ASSERT_TRUE(notices.reach(1));
    ASSERT_TRUE(notices.reach_added(0, 1));
    clock.settled();
    const auto requests = notices.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].moment, seconds(at(12, 5, 0)));
    ASSERT_EQ(requests[0].tasks.size(), 2u);
    EXPECT_EQ(requests[0].tasks[0].name, "一");
    EXPECT_EQ(requests[0].tasks[1].name, "二");
    EXPECT_EQ(requests[0].tasks[1].action, "重启");
    const auto added = notices.added(0);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].moment, seconds(at(12, 5, 1)));
    ASSERT_EQ(added[0].tasks.size(), 1u);
    EXPECT_EQ(added[0].tasks[0].name, "三");

    EXPECT_TRUE(notices.answer(0, NoticeAnswer::skip));
    clock.settled();
    EXPECT_EQ(answered(), (std::vector<std::string>{"task 0 2026-12-24 12:05:00 skip",
                                                    "task 1 2026-12-24 12:05:00 skip",
                                                    "task 2 2026-12-24 12:05:01 skip"}));
    advance_to(at(12, 5, 1));
    EXPECT_EQ(runs_when_settled(0), 0u);
    EXPECT_TRUE(later.fired().empty());
    EXPECT_EQ(notices.count(), 1u);
    EXPECT_EQ(clock.settled(), std::nullopt);
}

// Two tasks whose warnings come 2 s apart: the second joins the first's
// window, and each answer holds for both; unanswered, each keeps its own
// moment and the window stays until the last.
TEST_F(NoticeTest, ATaskWarnedWhileAWarningShowsJoinsItAndTheAnswerHoldsForBoth) {
    struct Case {
        const char* label;
        std::optional<NoticeAnswer> answer;  // none: closed unanswered
        std::vector<TimePoint> first, second;
        std::vector<std::string> reported;
    };
    const TimePoint answered_at = at(12, 4, 10);
    const Case cases[] = {
        {"no answer", std::nullopt, {at(12, 5, 0)}, {at(12, 5, 2)}, {}},
        {"skip",
         NoticeAnswer::skip,
         {},
         {},
         {"一 2026-12-24 12:05:00 skip", "二 2026-12-24 12:05:02 skip"}},
        {"now",
         NoticeAnswer::now,
         {answered_at},
         {answered_at},
         {"一 2026-12-24 12:05:00 now", "二 2026-12-24 12:05:02 now"}},
        {"postpone",
         NoticeAnswer::postpone,
         {},
         {},
         {"一 2026-12-24 12:05:00 postpone next 2026-12-24 12:15:00",
          "二 2026-12-24 12:05:02 postpone next 2026-12-24 12:15:02"}},
    };
    // Each case's on the heap, so that the thread checker sees new locks in
    // each rather than the last case's at the same stack addresses.
    struct Bench {
        explicit Bench(TimePoint start) : clock(start) {}
        ManualClock clock;
        FakeNotices notices;
        Runs first, second;
        std::vector<std::string> reported;
        morvane::SystemConditionSampler sampler;
        Scheduler scheduler{clock, notices, sampler};
    };
    for (const Case& c : cases) {
        auto bench = std::make_unique<Bench>(start);
        ManualClock& clock = bench->clock;
        FakeNotices& notices = bench->notices;
        Runs &first = bench->first, &second = bench->second;
        std::vector<std::string>& reported = bench->reported;
        Scheduler& scheduler = bench->scheduler;
        scheduler.on_answered([&](const Scheduler::Answered& a) {
            reported.push_back(a.job + " " + text(a.moment) + " " + answer_name(a.answer) +
                               (a.next ? " next " + text(*a.next) : ""));
        });
        scheduler.add_job(first.action(), date(at(12, 5, 0)), "一", {"一", "关机"});
        scheduler.add_job(second.action(), date(at(12, 5, 2)), "二", {"二", "关机"});
        scheduler.start();
        clock.settled();
        advance_to_in(clock, at(12, 4, 0));
        ASSERT_TRUE(notices.reach(1)) << c.label;
        EXPECT_EQ(clock.settled(), at(12, 4, 2)) << c.label;
        advance_to_in(clock, at(12, 4, 2));
        ASSERT_TRUE(notices.reach_added(0, 1)) << c.label;
        clock.settled();
        EXPECT_EQ(notices.count(), 1u) << c.label;
        EXPECT_EQ(notices.added(0)[0].moment, seconds(at(12, 5, 2))) << c.label;
        advance_to_in(clock, answered_at);
        clock.settled();
        if (c.answer)
            EXPECT_TRUE(notices.answer(0, *c.answer)) << c.label;
        else
            EXPECT_TRUE(notices.dismiss(0)) << c.label;
        clock.settled();
        advance_to_in(clock, at(12, 5, 0));
        clock.settled();
        // The window stays while a task it names is still to come.
        EXPECT_EQ(notices.open(0), !c.answer) << c.label;
        advance_to_in(clock, at(12, 5, 2));
        clock.settled();
        if (!c.first.empty()) {
            EXPECT_TRUE(first.reach(1)) << c.label;
        }
        if (!c.second.empty()) {
            EXPECT_TRUE(second.reach(1)) << c.label;
        }
        EXPECT_EQ(first.fired(), c.first) << c.label;
        EXPECT_EQ(second.fired(), c.second) << c.label;
        EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        EXPECT_EQ(reported, c.reported) << c.label;
        if (c.answer == NoticeAnswer::postpone) {
            // Warned again, in one window as before.
            advance_to_in(clock, at(12, 14, 3));
            clock.settled();
            EXPECT_TRUE(notices.reach_added(1, 1)) << c.label;
            EXPECT_EQ(notices.count(), 2u) << c.label;
        }
    }
}

// The user answered as the second task joined, before its row was seen: the
// answer holds for the first only, and the second is warned of again.
TEST_F(NoticeTest, ATaskThatJoinedTooLateToBeSeenIsWarnedAgain) {
    Runs second;
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "一", {"一", "关机"});
    scheduler.add_job(second.action(), date(at(12, 5, 2)), "二", {"二", "关机"});
    scheduler.start();
    clock.settled();
    advance_to(at(12, 4, 2));
    ASSERT_TRUE(notices.reach(1));
    ASSERT_TRUE(notices.reach_added(0, 1));
    clock.settled();
    EXPECT_TRUE(notices.answer(0, NoticeAnswer::skip, 1));
    ASSERT_TRUE(notices.reach(2));
    clock.settled();
    EXPECT_EQ(answered(), std::vector<std::string>{"一 2026-12-24 12:05:00 skip"});
    const auto again = notices.requests()[1];
    EXPECT_EQ(again.moment, seconds(at(12, 5, 2)));
    ASSERT_EQ(again.tasks.size(), 1u);
    EXPECT_EQ(again.tasks[0].name, "二");
    advance_to(at(12, 5, 2));
    ASSERT_TRUE(second.reach(1));
    EXPECT_EQ(runs_when_settled(0), 0u);
    EXPECT_EQ(second.fired(), std::vector<TimePoint>{at(12, 5, 2)});
}

// The clock set forward to within the lead of the moment warns at once, and
// the action keeps its moment; set past the moment, the moment runs within
// the grace or is missed, unwarned either way.
TEST_F(NoticeTest, AClockSetForwardPastTheWarningWarnsAtOnce) {
    struct Case {
        const char* label;
        TimePoint to;
        bool warned;
        bool runs;
    };
    const Case cases[] = {
        {"to 30 s before", at(12, 4, 30), true, true},
        {"to 10 s after", at(12, 5, 10), false, true},
        {"to 2 minutes after", at(12, 7, 0), false, false},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        scheduler.add_job(runs.action(), date(at(12, 5, 0)));
        scheduler.start();
        clock.settled();
        clock.set(c.to);
        clock.settled();
        EXPECT_EQ(notices.count(), c.warned ? 1u : 0u) << c.label;
        if (c.warned) {
            EXPECT_EQ(runs.fired().size(), 0u) << c.label;
            advance_to_in(clock, at(12, 5, 0));
        }
        if (c.runs) {
            ASSERT_TRUE(runs.reach(1)) << c.label;
            EXPECT_EQ(runs.fired()[0], std::max(c.to, at(12, 5, 0))) << c.label;
        }
        EXPECT_EQ(clock.settled(), std::nullopt) << c.label;
        EXPECT_EQ(runs.fired().size(), c.runs ? 1u : 0u) << c.label;
        if (c.warned) {
            EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        }
    }
}

// Shown at 12:04 for 12:05, then the clock is set back to 11:04:30: the date
// keeps 12:05, so its warning closes and shows again at 12:04; an hourly
// pattern at minute 5 now comes at 11:05, whose warning shows at once.
TEST_F(NoticeTest, AClockSetBackAfterTheWarningShowsItAgainInTime) {
    struct Case {
        const char* label;
        morvane::Trigger trigger;
        TimePoint again;   // when it is warned again
        TimePoint moment;  // for which moment
    };
    const Case cases[] = {
        {"date", date(at(12, 5, 0)), at(12, 4, 0), at(12, 5, 0)},
        {"hourly", calendar(5), at(11, 4, 30), at(11, 5, 0)},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        scheduler.add_job(runs.action(), c.trigger);
        scheduler.start();
        clock.settled();
        advance_to_in(clock, at(12, 4, 0));
        ASSERT_TRUE(notices.reach(1)) << c.label;
        clock.settled();

        clock.set(at(11, 4, 30));
        EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        clock.settled();
        if (c.again > at(11, 4, 30)) {
            EXPECT_EQ(notices.count(), 1u) << c.label;
            EXPECT_EQ(clock.settled(), c.again) << c.label;
            advance_to_in(clock, c.again);
        }
        ASSERT_TRUE(notices.reach(2)) << c.label;
        EXPECT_EQ(notices.requests()[1].moment, seconds(c.moment)) << c.label;
        EXPECT_EQ(clock.settled(), c.moment) << c.label;
        advance_to_in(clock, c.moment);
        ASSERT_TRUE(runs.reach(1)) << c.label;
        EXPECT_EQ(runs.fired()[0], c.moment) << c.label;
    }
}

// Of two tasks in one window, the later is more than the lead away once the
// clock is set back: the window closes, the earlier shows again at once,
// alone, and the later joins it in time, listed once.
TEST_F(NoticeTest, AClockSetBackPastOneOfTwoTasksInAWindowShowsThemAgainInTime) {
    Runs second;
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "一", {"一", "关机"});
    scheduler.add_job(second.action(), date(at(12, 5, 2)), "二", {"二", "关机"});
    scheduler.start();
    clock.settled();
    advance_to(at(12, 4, 2));
    ASSERT_TRUE(notices.reach(1));
    ASSERT_TRUE(notices.reach_added(0, 1));
    clock.settled();

    clock.set(at(12, 4, 1) + 500ms);
    EXPECT_TRUE(notices.reach_closed(0));
    ASSERT_TRUE(notices.reach(2));
    EXPECT_EQ(clock.settled(), at(12, 4, 2));
    const auto again = notices.requests()[1];
    EXPECT_EQ(again.moment, seconds(at(12, 5, 0)));
    ASSERT_EQ(again.tasks.size(), 1u);
    EXPECT_EQ(again.tasks[0].name, "一");
    EXPECT_TRUE(notices.added(1).empty());
    advance_to(at(12, 4, 2));
    ASSERT_TRUE(notices.reach_added(1, 1));
    clock.settled();
    EXPECT_EQ(notices.added(1).size(), 1u);
    EXPECT_EQ(notices.added(1)[0].moment, seconds(at(12, 5, 2)));
    EXPECT_EQ(notices.count(), 2u);
    advance_to(at(12, 5, 2));
    ASSERT_TRUE(second.reach(1));
    EXPECT_EQ(runs_when_settled(1), 1u);
}

// Started at logon, holding off until 12:02:30.5: an every-second pattern's
// moments inside the hold get no warning; its first, 12:02:31, is warned a
// minute ahead.
TEST_F(NoticeTest, MomentsInsideTheLogonHoldAreNotWarned) {
    ManualClock clock(start);
    FakeNotices notices;
    Runs runs;
    Scheduler scheduler(clock, notices, sampler);
    scheduler.hold(120s);
    scheduler.add_job(runs.action(), calendar(-1, -1));
    scheduler.start();
    EXPECT_EQ(clock.settled(), at(12, 1, 31));
    advance_to_in(clock, at(12, 1, 31) - 1ms);
    clock.settled();
    EXPECT_EQ(notices.count(), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(notices.reach(1));
    EXPECT_EQ(notices.requests()[0].moment, seconds(at(12, 2, 31)));
    clock.settled();
    EXPECT_EQ(runs.fired().size(), 0u);
}

// A warning that cannot be shown leaves each action at its moment, and its
// failure is reported once, not at every moment: whether the warning fails
// once shown or cannot even be started.
TEST_F(NoticeTest, AFailedWarningStillActsOnTimeAndIsReportedOnce) {
    for (const bool thrown : {false, true}) {
        ManualClock clock(start);
        FakeNotices notices;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        std::mutex mutex;
        std::condition_variable reported;
        std::vector<std::string> failures;
        scheduler.on_notice_failed([&](const std::string& failure) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(failure);
            reported.notify_all();
        });
        const auto failures_reported = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            reported.wait_for(lock, 20s, [&] { return !failures.empty(); });
            return failures;
        };
        if (thrown)
            notices.throw_with("no display");
        else
            notices.fail_with("no display");
        scheduler.add_job(runs.action(), every_minute());
        scheduler.start();
        // The warning for 12:01 was due at once.
        EXPECT_EQ(failures_reported(), std::vector<std::string>{"no display"}) << thrown;
        for (int minute = 1; minute <= 3; ++minute) {
            advance_to_in(clock, at(12, minute, 0));
            ASSERT_TRUE(runs.reach(minute)) << thrown;
            // An action still running when its next moment comes skips it.
            ASSERT_TRUE(eventually([&] { return scheduler.running() == 0; })) << thrown;
            EXPECT_EQ(runs.fired().back(), at(12, minute, 0)) << thrown;
            EXPECT_EQ(clock.settled(), at(12, minute + 1, 0)) << thrown;
        }
        EXPECT_EQ(notices.count(), thrown ? 0u : 4u);
        EXPECT_EQ(failures_reported(), std::vector<std::string>{"no display"}) << thrown;
    }
}

// Handed out a millisecond before its moment, the action waits on its own
// thread until the moment, is told the moment itself, and the calendar job
// goes on to its next moment, not the same one again.
TEST_F(NoticeTest, AnActionHandedOutJustBeforeItsMomentRunsAtIt) {
    ManualClock clock(start, 1ms);
    FakeNotices notices;
    Runs runs;
    Scheduler scheduler(clock, notices, sampler);
    scheduler.add_job(runs.action(), every_minute());
    scheduler.start();
    for (int minute = 1; minute <= 2; ++minute) {
        const TimePoint moment = at(12, minute, 0);
        EXPECT_EQ(clock.settled(), moment - 1ms);
        advance_to_in(clock, moment - 1ms);
        // The next warning is due within the lead too, so it shows now.
        EXPECT_EQ(clock.settled(), moment + 1min - 1ms);
        EXPECT_EQ(scheduler.running(), 1);
        EXPECT_EQ(runs.fired().size(), static_cast<size_t>(minute - 1));
        clock.advance(1ms);
        ASSERT_TRUE(runs.reach(minute));
        EXPECT_EQ(runs.fired().back(), moment);
        EXPECT_EQ(notices.count(), static_cast<size_t>(minute + 1));
        // The run counts until the scheduler has seen it end.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (scheduler.running() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
}

// What the status file keeps of an answer; what the editor's status line
// makes of these lines is tested with the editor's words (test_messages).
TEST(AnswerLine, SaysTheAnswerItsMomentAndThePostponedMoment) {
    struct Case {
        NoticeAnswer answer;
        std::optional<std::time_t> next;
        std::string line;
    };
    const Case cases[] = {
        {NoticeAnswer::postpone, seconds(at(12, 15, 0)),
         "task 3: answered 推迟 10 分钟 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00, next "
         "2026-12-24 12:15:00"},
        {NoticeAnswer::skip, std::nullopt,
         "task 3: answered 跳过本次 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00"},
        {NoticeAnswer::now, std::nullopt,
         "task 3: answered 立即执行 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00"},
    };
    for (const Case& c : cases) {
        const std::string line = morvane::status_text(morvane::answer_line(
            3, c.answer, seconds(at(12, 4, 10)), seconds(at(12, 5, 0)), c.next));
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace

// An answer from the icon's menu holds for every job due at the earliest
// moment, as a warning's answer would, and for no later one; a warning
// shown for that moment closes.
TEST_F(NoticeTest, AnAnswerForTheNextMomentHoldsForTheEarliestJobsOnly) {
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 0", {"午休", "关机"});
    scheduler.add_job(runs.action(), date(at(12, 5, 0)), "task 1", {"午休", "关机"});
    scheduler.add_job(runs.action(), daily_at_12_20(), "task 2", {"每天", "重启"});
    scheduler.start();
    EXPECT_EQ(clock.settled(), at(12, 4, 0));
    scheduler.answer_next(NoticeAnswer::skip);
    EXPECT_TRUE(eventually([this] { return answered().size() == 2; }));
    EXPECT_EQ(answered(), (std::vector<std::string>{"task 0 2026-12-24 12:05:00 skip",
                                                    "task 1 2026-12-24 12:05:00 skip"}));
    EXPECT_EQ(clock.settled(), at(12, 19, 0));
    EXPECT_EQ(notices.count(), 0u);

    // Warned, then postponed from the menu twice: 12:20, 12:30, 12:40.
    advance_to(at(12, 19, 0));
    ASSERT_TRUE(notices.reach(1));
    scheduler.answer_next(NoticeAnswer::postpone);
    scheduler.answer_next(NoticeAnswer::postpone);
    EXPECT_TRUE(eventually([this] { return answered().size() == 4; }));
    EXPECT_TRUE(notices.reach_closed(0));
    EXPECT_EQ(answered()[2], "task 2 2026-12-24 12:20:00 postpone next 2026-12-24 12:30:00");
    EXPECT_EQ(answered()[3], "task 2 2026-12-24 12:30:00 postpone next 2026-12-24 12:40:00");
    EXPECT_EQ(clock.settled(), at(12, 39, 0));
    advance_to(at(12, 40, 0));
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(runs.fired(), std::vector<TimePoint>{at(12, 40, 0)});

    // The pattern's next regular moment is tomorrow's.
    scheduler.answer_next(NoticeAnswer::skip);
    EXPECT_TRUE(eventually([this] { return answered().size() == 5; }));
    EXPECT_EQ(answered()[4], "task 2 2026-12-25 12:20:00 skip");
    EXPECT_EQ(clock.settled(), at(12, 19, 0, 26));
}
