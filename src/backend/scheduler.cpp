#include "backend/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <exception>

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

// Every job whose moment has come is looked at once per wake:
// - the machine slept since the last look: the moment passed while it slept,
//   and is missed even within the grace. Forcing a shutdown on a laptop
//   just opened would lose the work its user is coming back to. The platform
//   ends the wait as the machine wakes, so this look is the wake moment and
//   a calendar job goes on from the next second;
// - inside the hold: missed, since the user gets that time to change tasks
//   that would otherwise end each session as it starts;
// - at most late_grace_seconds late (the usual case, or the clock was set
//   forward a little): it runs, unless its previous run is still going, in
//   which case this moment is skipped, since an action never runs twice at
//   once. A calendar job's next moment is the first one after now, so a run
//   that came late does not make up the moments it passed;
// - later than that (the clock was set far forward, the machine was too
//   busy): the moment is missed, not caught up. A date job is done; a
//   calendar job goes on from now.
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

// Due moments are moments of the wall clock. After the clock was set back, a
// calendar job's pending moment may lie beyond moments that now come first,
// so it is found again from the new time. A moment that the change made past
// is left to run_due_jobs and its grace rule; a date keeps its moment. The
// hold is a length of time, not a stretch of the clock, so its end moves with
// the clock, by as much as the boot time moved.
void Scheduler::follow_clock_change(std::time_t now) {
    const auto boot = clock_.boot_time();
    if (hold_end_) *hold_end_ += boot - boot_seen_;
    boot_seen_ = boot;
    for (auto& job : jobs_)
        if (job->due && *job->due > now && repeats(job->trigger))
            job->due = next_moment(job->trigger, now);
}

// When a job added at `now` first runs, on top of first_due's rules:
// - a date from before the system started never runs. It came due in an
//   earlier run of the machine, which ran it or was off; a restart task that
//   ran just before a quick restart would otherwise be within the grace
//   again, and restart the machine once more;
// - nothing runs inside the hold: a calendar job starts after it, and a date
//   inside it is missed.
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
