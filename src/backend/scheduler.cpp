#include "backend/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <exception>

// How the runner meets the wall clock. Due moments are moments of the system
// clock (seconds since 1970), found from the local calendar once; the timer
// thread sleeps on the wall clock until the earliest one, and the platform's
// timer ends the wait whenever the clock is set or the machine wakes
// (WallClockTimer: TFD_TIMER_CANCEL_ON_SET on Linux, WM_TIMECHANGE and
// WM_POWERBROADCAST on Windows). Each case, and where it is handled:
//
// 1. A moment reached late, within late_grace_seconds (the runner started or
//    woke late, the machine was busy, the clock was set forward a little): it
//    runs, once. At start-up first_due (core/trigger.cpp) keeps such a date;
//    later run_due_jobs runs it unless the job's previous run is still going.
//    A calendar job goes on from the first moment after now and does not make
//    up the moments it passed.
// 2. The clock set forward past the grace: the wait ends, follow_clock_change
//    leaves the passed moments alone, and run_due_jobs reports each as missed
//    (Missed::late) without running it. A date job is done; a calendar job goes
//    on from now.
// 3. The clock set back: follow_clock_change finds each calendar job's next
//    moment again from the new time, so moments that now come first are not
//    waited past; a date keeps its moment and runs when the clock reaches it
//    again.
// 4. A repeated hour (summer time ends): the system clock does not jump, so
//    the scheduler sees nothing. next_fire_time (core/calendar.cpp) matches
//    each reading of the hour once, on its first pass (latest_reading,
//    first_time_at); a date written in that hour is its first pass.
// 5. A gap (summer time starts): a moment whose reading the clock skips runs
//    at the end of the gap, by first_time_at, for dates (read_trigger) and
//    calendar patterns (next_fire_time) alike.
// 6. The machine slept over a moment: the wait ends at the wake, and
//    run_due_jobs reports each passed moment missed (Missed::asleep) even
//    within the grace, since a forced shutdown on a laptop just opened would
//    lose its user's work; a calendar job goes on from the next second. When
//    the timer fires late instead, slept_since_last_look tells the two apart.
// 7. The hold of a runner started at logon: nothing runs before its end.
//    first_moment drops a date inside it and next_moment starts calendar jobs
//    after it; run_due_jobs reports a moment inside it missed (Missed::held).
//    The hold is a length of time, so follow_clock_change moves its end with
//    the clock.
// 8. A date from before the system started never runs, even within the grace
//    (first_moment): it came due in an earlier run of the machine.

namespace morvane {
namespace {

std::time_t seconds_of(Clock::TimePoint moment) {
    return static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count());
}

Clock::TimePoint moment_of(std::time_t seconds) {
    return std::chrono::system_clock::from_time_t(seconds);
}

bool repeats(const Trigger& trigger) { return std::holds_alternative<CalendarTrigger>(trigger); }

// The two counters that measure a sleep are read one after the other, and on
// Windows tick at different rates, so less than this is no sleep.
constexpr std::chrono::milliseconds shortest_sleep{1000};

}  // namespace

Scheduler::Scheduler(Clock& clock)
    : clock_(clock), boot_seen_(clock.boot_time()), asleep_seen_(clock.time_asleep()) {
    try {
        for (int i = 0; i < action_threads; ++i)
            action_threads_.emplace_back(&Scheduler::work, this);
    } catch (...) {
        end_action_threads();
        throw;
    }
}

Scheduler::~Scheduler() { stop(); }

std::optional<std::time_t> Scheduler::add_job(Action action, const Trigger& trigger,
                                              std::string name) {
    return add_job(TimedAction([action = std::move(action)](Clock::TimePoint) { action(); }),
                   trigger, std::move(name));
}

std::optional<std::time_t> Scheduler::add_job(TimedAction action, const Trigger& trigger,
                                              std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto due = first_moment(trigger, seconds_of(clock_.now()));
    if (!due) return std::nullopt;
    jobs_.push_back(
        std::make_unique<Job>(Job{std::move(action), trigger, due, false, std::move(name)}));
    if (timer_.joinable()) clock_.wake();
    return due;
}

Clock::TimePoint Scheduler::hold(std::chrono::seconds length) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_end_ = clock_.now() + length;
    return *hold_end_;
}

void Scheduler::on_missed(MissedReport report) {
    std::lock_guard<std::mutex> lock(mutex_);
    missed_ = std::move(report);
}

void Scheduler::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!timer_.joinable() && !stopping_) timer_ = std::thread(&Scheduler::run, this);
}

void Scheduler::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    clock_.wake();
    if (timer_.joinable()) timer_.join();
    end_action_threads();
}

void Scheduler::end_action_threads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        handed_out_.clear();
    }
    work_.notify_all();
    for (auto& thread : action_threads_)
        if (thread.joinable()) thread.join();
    action_threads_.clear();
}

int Scheduler::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->running; }));
}

void Scheduler::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const int handed_out = run_due_jobs(clock_.now());
        auto next = earliest_due();
        lock.unlock();
        // Woken only now that the lock is free, an action thread takes its
        // action without waiting for the timer thread.
        if (handed_out == 1)
            work_.notify_one();
        else if (handed_out > 1)
            work_.notify_all();
        auto wake = clock_.wait_until(next ? std::optional(moment_of(*next)) : std::nullopt);
        lock.lock();
        if (wake == Clock::Wake::clock_changed) follow_clock_change(seconds_of(clock_.now()));
    }
}

// Every job whose moment has come is looked at once per wake, in the order of
// the cases at the top: asleep (6), held (7), too late (2), else it runs (1);
// an action never runs twice at once, so a moment that finds its previous run
// still going is skipped.
int Scheduler::run_due_jobs(Clock::TimePoint looked) {
    const std::time_t now = seconds_of(looked);
    const bool slept = slept_since_last_look();
    int handed_out = 0;
    for (auto& job : jobs_) {
        if (!job->due || *job->due > now) continue;
        std::optional<Missed> missed;
        if (slept)
            missed = Missed::asleep;
        else if (held(*job->due))
            missed = Missed::held;
        else if (now - *job->due > late_grace_seconds)
            missed = Missed::late;
        const bool in_time = !missed;
        if (in_time && !job->running) {
            launch(*job, looked);
            ++handed_out;
        }
        if (missed && missed_) missed_(job->name, *job->due, *missed);
        if (!repeats(job->trigger))
            job->due = std::nullopt;
        else
            job->due = next_moment(job->trigger, missed == Missed::late ? now : now + 1);
    }
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [](const auto& job) { return !job->due && !job->running; }),
                jobs_.end());
    return handed_out;
}

// Cases 2, 3 and 7 at the top: calendar moments still ahead are found again
// from the new time, passed ones are left to run_due_jobs, and the hold's end
// moves by as much as the boot time moved.
void Scheduler::follow_clock_change(std::time_t now) {
    const auto boot = clock_.boot_time();
    if (hold_end_) *hold_end_ += boot - boot_seen_;
    boot_seen_ = boot;
    for (auto& job : jobs_)
        if (job->due && *job->due > now && repeats(job->trigger))
            job->due = next_moment(job->trigger, now);
}

// When a job added at `now` first runs, on top of first_due's rules (cases 1,
// 7 and 8 at the top). A restart task that ran just before a quick restart
// would otherwise be within the grace again, and restart the machine once
// more.
std::optional<std::time_t> Scheduler::first_moment(const Trigger& trigger, std::time_t now) const {
    // A calendar job's first moment is found once: the search from the end
    // of the hold finds none exactly when the one from now finds none.
    if (repeats(trigger)) return next_moment(trigger, now);
    auto due = first_due(trigger, now);
    if (!due || moment_of(*due) < clock_.boot_time() || held(*due)) return std::nullopt;
    return due;
}

// A calendar job's first moment from `from` on that lies after the hold.
std::optional<std::time_t> Scheduler::next_moment(const Trigger& trigger, std::time_t from) const {
    if (hold_end_)
        from = std::max(from, seconds_of(std::chrono::ceil<std::chrono::seconds>(*hold_end_)));
    return first_due(trigger, from);
}

bool Scheduler::held(std::time_t moment) const {
    return hold_end_ && moment_of(moment) < *hold_end_;
}

bool Scheduler::slept_since_last_look() {
    const auto asleep = clock_.time_asleep();
    const bool slept = asleep - asleep_seen_ >= shortest_sleep;
    asleep_seen_ = asleep;
    return slept;
}

// The moment of the look that found the job due is what the action is told,
// so neither handing out the jobs due with it nor a wait for a free action
// thread makes it look late.
void Scheduler::launch(Job& job, Clock::TimePoint fired) {
    job.running = true;
    handed_out_.push_back({&job, fired});
}

void Scheduler::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !handed_out_.empty(); });
        if (stopping_) return;
        HandedOut next = handed_out_.front();
        handed_out_.pop_front();
        lock.unlock();
        // An action that fails must not take this thread, and every later
        // action it would run, with it.
        try {
            next.job->action(next.fired);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "drennet: action failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "drennet: action failed\n");
        }
        lock.lock();
        next.job->running = false;
    }
}

std::optional<std::time_t> Scheduler::earliest_due() const {
    std::optional<std::time_t> earliest;
    for (const auto& job : jobs_)
        if (job->due && (!earliest || *job->due < *earliest)) earliest = job->due;
    return earliest;
}

}  // namespace morvane
