// What the runner tells its icon comes next, from the scheduler's reports of
// each task's moments and the conditions' states.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/runner/next_action.h"

using morvane::NextAction;
using morvane::TrayState;
using Kind = TrayState::Kind;

TEST(NextAction, TellsTheEarliestMomentElseAWaitingConditionElseNothing) {
    struct Case {
        const char* label;
        std::function<void(NextAction&)> reports;
        TrayState told;
    };
    const std::vector<Case> cases = {
        {"nothing reported", [](NextAction&) {}, {}},
        {"one moment",
         [](NextAction& n) { n.moment(0, "关机", 2000, true); },
         {Kind::next, 2000, "关机"}},
        {"the earliest of two, whatever their order",
         [](NextAction& n) {
             n.moment(0, "关机", 3000, true);
             n.moment(1, "重启", 2000, true);
         },
         {Kind::next, 2000, "重启"}},
        {"of moments alike, the first task's",
         [](NextAction& n) {
             n.moment(1, "重启", 2000, true);
             n.moment(0, "关机", 2000, true);
         },
         {Kind::next, 2000, "关机"}},
        {"a moment moved later by a postponement",
         [](NextAction& n) {
             n.moment(0, "关机", 2000, true);
             n.moment(1, "重启", 2500, true);
             n.moment(0, "关机", 2600, true);
         },
         {Kind::next, 2500, "重启"}},
        {"a task done with no longer counts",
         [](NextAction& n) {
             n.moment(0, "关机", 2000, true);
             n.moment(0, "关机", std::nullopt, false);
         },
         {}},
        {"a condition without a moment",
         [](NextAction& n) {
             n.moment(2, "睡眠", std::nullopt, true);
             n.condition(2, "cpu 12 %, 180 s to go");
         },
         {Kind::waiting, 0, "cpu 12 %, 180 s to go"}},
        {"a moment before any condition",
         [](NextAction& n) {
             n.moment(0, "睡眠", std::nullopt, true);
             n.condition(0, "cpu 12 %, 180 s to go");
             n.moment(1, "关机", 9000, true);
         },
         {Kind::next, 9000, "关机"}},
        {"a condition that has fired",
         [](NextAction& n) {
             n.moment(0, "睡眠", std::nullopt, true);
             n.condition(0, "cpu 12 %, 0 s to go");
             n.moment(0, "睡眠", std::nullopt, false);
         },
         {}},
    };
    for (const Case& c : cases) {
        NextAction next;
        c.reports(next);
        EXPECT_TRUE(next.state() == c.told) << c.label;
    }
}
