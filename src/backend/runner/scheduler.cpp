#include "backend/runner/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string_view>

#include "core/status_line.h"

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
//    later act runs it unless the job's previous run is still going.
//    A calendar job goes on from the first moment after now and does not make
//    up the moments it passed.
// 2. The clock set forward past the grace: the wait ends, follow_clock_change
//    leaves the passed moments alone, and act reports each as missed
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
//    act reports each passed moment missed (Missed::asleep) even
//    within the grace, since a forced shutdown on a laptop just opened would
//    lose its user's work; a calendar job goes on from the next second. When
//    the timer fires late instead, slept_since_last_look tells the two apart.
// 7. The hold of a runner started at logon: nothing runs before its end.
//    first_moment drops a date inside it and next_moment starts calendar jobs
//    after it; act reports a moment inside it missed (Missed::held).
//    The hold is a length of time, so follow_clock_change moves its end with
//    the clock.
// 8. A date from before the system started never runs, even within the grace
//    (first_moment): it came due in an earlier run of the machine.
//
// The warning before each moment (notice_lead ahead) follows the same cases:
//
// 1. Less than the lead left when a moment becomes known (a late start, a
//    Save just before the moment, a calendar job's next moment less than the
//    lead after its last): its warning event is already due, so run_due_events
//    shows it at once, with the time that remains; the action keeps its
//    moment. A moment already come (within the grace) runs unwarned.
// 2. The clock set forward: to within the lead of a moment, its warning shows
//    at once; past the moment, the moment is handled as above, unwarned, and
//    a warning already on the screen is closed as the action runs or is
//    missed.
// 3. The clock set back: a warning whose moment changed (a calendar job), or
//    is now more than the lead away (a date), is closed, and shown again at
//    the new moment less the lead. A postponed calendar moment is found again
//    from the new time like the others.
// 4, 5. The system clock does not jump, so nothing changes.
// 6. Asleep over a warning's moment: the moment is missed as above and its
//    warning closed; a warning due while asleep shows at the wake.
// 7. The hold: a moment inside it gets no warning (warn) and no action.
// 8. A date never run gets no warning.
//
// 推迟 10 分钟 moves the moment, and with it the warning, by postponement; a
// calendar job's moment moves only for this firing, and becomes the next
// regular moment instead when that comes no later. 跳过本次 goes on to the
// next regular moment (a date is done), 立即执行 runs the action at once. A
// warning that ends unanswered, or fails, leaves the action at its moment.
//
// A condition job has no moment until its condition is met. While one
// exists, the timer thread wakes every condition_sample_interval to ask for
// the readings it needs (ask_readings), which threads of their own take
// (ConditionReadings: one process list for every program named, one reading
// of each other kind), and again as each reading comes in (take_readings);
// at no other time for it. With none, nothing wakes it. A reading that takes
// seconds, or never ends, is waited for by its own thread only: moments come
// on time, and the other kinds are read on. Once met, the job's moment is
// notice_lead from then: its warning shows at once, and the action runs a
// minute later unless answered, as for a date. It runs once and is done,
// like a date. 跳过本次 is done with it too. 推迟 10 分钟 checks the
// condition again 10 minutes after the answer: the samples go on meanwhile,
// so a condition that still holds then (the program has not come back, the
// machine is still idle) is met at once and warned again, and one broken
// meanwhile must hold for its whole time anew. The cases above, for a
// condition:
// 1. Met late is not possible: its moment is always ahead when set.
// 2, 6. The clock set forward or a sleep over its moment: missed as a
//    date's; it goes back to being watched rather than being done, since it
//    never fired. After a sleep the gap between samples starts its count
//    again (longest_sample_gap, on the boot time, which counts the sleep),
//    so the condition must hold anew after the wake; after the clock was
//    set its count goes on (3), and one still met is warned again at once.
// 3. The clock set, back or forward: the next sample is asked for at once;
//    how long a condition has held is counted on the boot time, which the
//    clock's setting does not move, so the count goes on as if nothing
//    happened. A postponed check moves with the clock, as the hold does.
// 7. The hold: a condition met inside it gets its moment only at its end.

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

constexpr std::time_t lead_seconds = notice_lead.count();

}  // namespace

Scheduler::Scheduler(TimerClock& clock, Notices& notices, ConditionSampler& sampler)
    : clock_(clock),
      notices_(notices),
      hand_out_lead_(clock.hand_out_lead()),
      boot_seen_(clock.boot_time()),
      asleep_seen_(clock.time_asleep()),
      readings_(clock, sampler, [&clock] { clock.wake(); }) {
    try {
        for (int i = 0; i < action_threads; ++i)
            action_threads_.emplace_back(&Scheduler::work, this);
    } catch (...) {
        end_action_threads();
        throw;
    }
}

Scheduler::~Scheduler() { stop(); }

std::optional<std::time_t> Scheduler::add_job(TimedAction action, const Trigger& trigger,
                                              std::string name, NoticeTask task) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto due = first_moment(trigger, seconds_of(clock_.now()));
    if (!due) return std::nullopt;
    const JobId id = next_job_++;
    auto job = std::make_unique<Job>();
    job->id = id;
    job->action = std::move(action);
    job->trigger = trigger;
    job->due = due;
    job->name = std::move(name);
    job->task = std::move(task);
    schedule(id, *job);
    jobs_.emplace(id, std::move(job));
    if (timer_.joinable()) clock_.wake();
    return due;
}

void Scheduler::reserve(std::size_t jobs) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.reserve(jobs_.size() + jobs);
}

ConditionState Scheduler::add_condition_job(TimedAction action, const ConditionTrigger& condition,
                                            std::string name, NoticeTask task) {
    readings_.need(condition.kind);
    std::lock_guard<std::mutex> lock(mutex_);
    const JobId id = next_job_++;
    auto job = std::make_unique<Job>();
    job->id = id;
    job->action = std::move(action);
    job->trigger = condition;
    job->name = std::move(name);
    job->task = std::move(task);
    job->watch = std::make_unique<ConditionWatch>(condition);
    job->check_from = hold_end_;
    const ConditionState state = job->watch->state();
    tell_moment(*job);
    jobs_.emplace(id, std::move(job));
    keep_sampling(id, clock_.now());
    if (timer_.joinable()) clock_.wake();
    return state;
}

void Scheduler::on_condition_state(ConditionReport report) {
    set_report(condition_report_, std::move(report));
}

Clock::TimePoint Scheduler::hold(std::chrono::seconds length) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_end_ = clock_.now() + length;
    return *hold_end_;
}

void Scheduler::on_missed(MissedReport report) { set_report(missed_, std::move(report)); }

void Scheduler::on_answered(AnswerReport report) {
    set_report(answered_report_, std::move(report));
}

void Scheduler::on_moment(MomentReport report) { set_report(moment_report_, std::move(report)); }

void Scheduler::on_notice_failed(NoticeFailureReport report) {
    set_report(notice_failed_, std::move(report));
}

void Scheduler::on_action_failed(ActionFailureReport report) {
    set_report(action_failed_, std::move(report));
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
    readings_.stop();
    // Only the timer thread changes the warnings, and it has ended; their
    // `ended` may still be under way and takes the lock, so they are closed
    // outside it.
    std::vector<std::unique_ptr<ShownNotice>> shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, warning] : warnings_)
            if (warning.shown) shown.push_back(std::move(warning.shown));
    }
    shown.clear();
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
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(),
                                          [](const auto& entry) { return entry.second->running; }));
}

bool Scheduler::sampling() { return readings_.under_way(); }

void Scheduler::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<TimerClock::Wake> wake;
    while (!stopping_) {
        Chores chores;
        if (wake == TimerClock::Wake::clock_changed)
            follow_clock_change(seconds_of(clock_.now()), chores);
        const Clock::TimePoint looked = clock_.now();
        take_answers(looked, chores);
        take_next_answers(looked, chores);
        // A condition met now has its warning due now.
        take_readings(looked);
        run_due_events(looked, chores);
        if (sampling_due(looked)) ask_readings(looked);
        const auto next = earliest_event();
        std::optional<Clock::TimePoint> wake_at;
        if (next) wake_at = moment_of(*next) - hand_out_lead_;
        if (next_sample_ && (!wake_at || *next_sample_ < *wake_at)) wake_at = next_sample_;
        lock.unlock();
        // Woken only now that the lock is free, an action thread takes its
        // action without waiting for the timer thread.
        if (chores.handed_out == 1)
            work_.notify_one();
        else if (chores.handed_out > 1)
            work_.notify_all();
        chores.to_close.clear();
        std::vector<std::pair<WarningId, std::unique_ptr<ShownNotice>>> shown;
        for (const auto& [id, request] : chores.to_show) {
            // A warning that cannot even be started must not end this
            // thread: it is a warning not shown, and the action still runs.
            try {
                shown.emplace_back(
                    id, notices_.show(request, [this, id = id](const NoticeOutcome& outcome) {
                        ended(id, outcome);
                    }));
            } catch (const std::exception& e) {
                ended(id, {std::nullopt, e.what()});
            }
        }
        std::vector<std::pair<ShownNotice*, const NoticeRequest*>> to_add;
        if (!shown.empty() || !chores.to_add.empty()) {
            lock.lock();
            // Only this thread removes warnings, so each is still there, and
            // a window it holds stays until this thread lets it go.
            for (auto& [id, notice] : shown) warnings_[id].shown = std::move(notice);
            for (const auto& [id, request] : chores.to_add)
                if (ShownNotice* notice = warnings_[id].shown.get())
                    to_add.emplace_back(notice, &request);
            lock.unlock();
        }
        // With the lock free, as for show().
        for (const auto& [notice, request] : to_add) notice->add(*request);
        wake = clock_.wait_until(wake_at);
        lock.lock();
    }
}

// A timer that ends a little early is not woken again just for the rest.
bool Scheduler::sampling_due(Clock::TimePoint looked) const {
    return next_sample_ && *next_sample_ <= looked + std::chrono::milliseconds(5);
}

void Scheduler::keep_sampling(JobId id, Clock::TimePoint from) {
    watched_.insert(id);
    if (!next_sample_) next_sample_ = from;
}

// A condition job that fired or was skipped; with the last one gone the
// sampling ends at once, not at its next wake.
void Scheduler::stop_watching(Job& job) {
    if (!job.watch) return;
    job.watch.reset();
    watched_.erase(job.id);
    if (watched_.empty()) next_sample_.reset();
}

// One reading of each kind the watched jobs need, of every program they
// name at once; a kind whose last reading is still under way is left out
// this time. Only the timer thread adds a moment to a watched job or ends
// its watch.
void Scheduler::ask_readings(Clock::TimePoint looked) {
    if (watched_.empty()) {
        next_sample_.reset();
        return;
    }
    bool wanted[ConditionReadings::kinds] = {};
    std::vector<std::string> programs;
    std::set<std::string_view> named;
    for (const JobId id : watched_) {
        const ConditionTrigger& condition = jobs_.at(id)->watch->condition();
        wanted[static_cast<size_t>(condition.kind)] = true;
        if (condition.kind == ConditionKind::program_ended &&
            named.insert(condition.program).second)
            programs.push_back(condition.program);
    }
    for (size_t kind = 0; kind < std::size(wanted); ++kind)
        if (wanted[kind])
            readings_.ask(static_cast<ConditionKind>(kind),
                          kind == static_cast<size_t>(ConditionKind::program_ended)
                              ? std::move(programs)
                              : std::vector<std::string>{});
    next_sample_ = looked + condition_sample_interval;
}

// Each reading that has come, for every watched job of its kind: a job
// added after it was asked for waits for the next.
void Scheduler::take_readings(Clock::TimePoint looked) {
    for (const ConditionReadings::Reading& reading : readings_.take()) {
        std::unordered_map<std::string_view, size_t> program_at;
        for (size_t i = 0; i < reading.programs.size(); ++i)
            program_at.emplace(reading.programs[i], i);
        for (const JobId id : watched_) {
            Job& job = *jobs_.at(id);
            const ConditionTrigger& condition = job.watch->condition();
            if (condition.kind != reading.kind) continue;
            size_t at = 0;
            if (condition.kind == ConditionKind::program_ended) {
                const auto found = program_at.find(condition.program);
                if (found == program_at.end()) continue;
                at = found->second;
            }
            if (at >= reading.samples.size()) continue;
            const bool met = job.watch->take(reading.at, reading.samples[at]);
            if (condition_report_)
                condition_report_(job.name, job.watch->state(), job.watch->last_read());
            if (!met || job.due || (job.check_from && looked < *job.check_from)) continue;
            job.due = seconds_of(looked) + lead_seconds;
            schedule(id, job);
        }
    }
}

// Called on the notices' own thread; the timer thread acts on the outcome. A
// failure is reported even when it comes after the warning's moment.
void Scheduler::ended(WarningId id, const NoticeOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = warnings_.find(id);
    if (found != warnings_.end()) found->second.gone = true;
    if (!outcome.failure.empty()) {
        failed_.push_back(outcome.failure);
        clock_.wake();
        return;
    }
    if (found == warnings_.end() || found->second.outcome) return;
    found->second.outcome = outcome;
    answered_.push_back(id);
    clock_.wake();
}

// The outcomes of the warnings that ended: an answer holds for every job the
// warning listed when it was given; one added too late to be seen is warned
// of again at once. With no answer the jobs keep their moment and the warning
// stays until then, as a failed one does.
void Scheduler::take_answers(Clock::TimePoint looked, Chores& chores) {
    for (const std::string& failure : failed_) {
        if (failure != failure_reported_ && notice_failed_) notice_failed_(failure);
        failure_reported_ = failure;
    }
    failed_.clear();
    for (const WarningId id : answered_) {
        auto found = warnings_.find(id);
        if (found == warnings_.end()) continue;
        Warning& warning = found->second;
        failure_reported_.clear();
        if (!warning.outcome->answer) continue;
        // The warning is done with: what is needed of it is taken first.
        const NoticeAnswer answered = *warning.outcome->answer;
        const size_t covers = warning.outcome->covers;
        const std::vector<Warned> jobs = std::move(warning.jobs);
        if (warning.shown) chores.to_close.push_back(std::move(warning.shown));
        warnings_.erase(found);
        for (const Warned& warned : jobs) {
            auto job = jobs_.find(warned.job);
            if (job == jobs_.end()) continue;
            job->second->warning = 0;
            if (warned.part < covers) answer(*job->second, answered, looked, chores);
            schedule(warned.job, *job->second);
            drop_if_done(warned.job);
        }
    }
    answered_.clear();
}

void Scheduler::answer_next(NoticeAnswer answer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next_answers_.push_back(answer);
    }
    clock_.wake();
}

// Each answer holds for the jobs due at the earliest moment as it stands
// then, so two 推迟 move the next moment twice.
void Scheduler::take_next_answers(Clock::TimePoint looked, Chores& chores) {
    for (const NoticeAnswer answered : next_answers_) {
        std::optional<std::time_t> earliest;
        for (const auto& [id, job] : jobs_)
            if (job->due && (!earliest || *job->due < *earliest)) earliest = job->due;
        if (!earliest) continue;
        std::vector<JobId> due;
        for (const auto& [id, job] : jobs_)
            if (job->due == earliest) due.push_back(id);
        // In the order the jobs were added, as a warning names them.
        std::sort(due.begin(), due.end());
        for (const JobId id : due) {
            Job& job = *jobs_.at(id);
            leave_warning(job, chores);
            answer(job, answered, looked, chores);
            schedule(id, job);
            drop_if_done(id);
        }
    }
    next_answers_.clear();
}

void Scheduler::answer(Job& job, NoticeAnswer answer, Clock::TimePoint looked, Chores& chores) {
    const std::time_t moment = *job.due;
    if (job.watch) {
        Answered answered{job.name, moment, answer, looked, std::nullopt};
        job.due = std::nullopt;
        if (answer == NoticeAnswer::now && !job.running) launch(job, looked, chores);
        if (answer == NoticeAnswer::postpone) {
            job.check_from = looked + postponement;
            answered.next = seconds_of(std::chrono::ceil<std::chrono::seconds>(*job.check_from));
        } else {
            stop_watching(job);
        }
        if (answered_report_) answered_report_(answered);
        return;
    }
    // The firing answered is done with, so the next regular moment is the
    // first after it.
    const std::optional<std::time_t> regular =
        repeats(job.trigger) ? next_moment(job.trigger, moment + 1) : std::nullopt;
    Answered answered{job.name, moment, answer, looked, std::nullopt};
    switch (answer) {
        case NoticeAnswer::now:
            // An action never runs twice at once.
            if (!job.running) launch(job, looked, chores);
            job.due = regular;
            break;
        case NoticeAnswer::skip:
            job.due = regular;
            break;
        case NoticeAnswer::postpone: {
            const std::time_t later = moment + postponement.count();
            job.due = regular && *regular <= later ? *regular : later;
            answered.next = job.due;
            break;
        }
    }
    if (answered_report_) answered_report_(answered);
}

// Every event that has come, or comes within the hand-out lead, is taken
// from the heap once per wake. Warnings of jobs due at the same moment are
// gathered into one.
void Scheduler::run_due_events(Clock::TimePoint looked, Chores& chores) {
    const Clock::TimePoint ahead = looked + hand_out_lead_;
    const bool slept = slept_since_last_look();
    std::vector<std::pair<std::time_t, JobId>> to_warn;
    while (!events_.empty() && moment_of(events_.top().at) <= ahead) {
        const Event event = events_.top();
        events_.pop();
        auto found = jobs_.find(event.job);
        if (found == jobs_.end() || found->second->stamp != event.stamp) continue;
        Job& job = *found->second;
        if (moment_of(*job.due) > ahead && !job.task.warned)
            events_.push({*job.due, event.job, job.stamp});
        else if (moment_of(*job.due) > ahead)
            to_warn.emplace_back(*job.due, event.job);
        else
            act(event.job, job, looked, slept, chores);
    }
    std::sort(to_warn.begin(), to_warn.end());
    for (size_t first = 0; first < to_warn.size();) {
        size_t end = first;
        std::vector<JobId> jobs;
        for (; end < to_warn.size() && to_warn[end].first == to_warn[first].first; ++end)
            jobs.push_back(to_warn[end].second);
        warn(to_warn[first].first, jobs, chores);
        first = end;
    }
}

// A job whose moment has come, in the order of the cases at the top: asleep
// (6), held (7), too late (2), else it runs (1); an action never runs twice
// at once, so a moment that finds its previous run still going is skipped.
// Looked at just before its moment, the action is handed out to run at it.
void Scheduler::act(JobId id, Job& job, Clock::TimePoint looked, bool slept, Chores& chores) {
    const std::time_t now = std::max(seconds_of(looked), *job.due);
    const Clock::TimePoint fired = std::max(looked, moment_of(*job.due));
    std::optional<Missed> missed;
    if (slept)
        missed = Missed::asleep;
    else if (held(*job.due))
        missed = Missed::held;
    else if (now - *job.due > late_grace_seconds)
        missed = Missed::late;
    if (!missed && !job.running) launch(job, fired, chores);
    if (missed && missed_) missed_(job.name, *job.due, *missed);
    leave_warning(job, chores);
    if (job.watch) {
        // A condition missed has not fired: it is watched again.
        job.due = std::nullopt;
        if (!missed) stop_watching(job);
    } else if (!repeats(job.trigger))
        job.due = std::nullopt;
    else
        job.due = next_moment(job.trigger, missed == Missed::late ? now : now + 1);
    schedule(id, job);
    drop_if_done(id);
}

// The jobs due at `moment` are warned of: they join the warning on the
// screen, if one is, else a new one shows. Two windows one above the other
// would look like one, and an answer to the top one would leave the other
// counting down. A moment inside the hold gets no warning, and its action is
// missed as held.
void Scheduler::warn(std::time_t moment, const std::vector<JobId>& jobs, Chores& chores) {
    const bool unwarned = held(moment);
    const std::optional<WarningId> open = unwarned ? std::nullopt : open_warning();
    const WarningId id = unwarned ? 0 : open ? *open : next_warning_++;
    if (!unwarned && !open) warnings_[id] = Warning{};
    const size_t part = unwarned ? 0 : open ? warnings_[id].parts++ : 0;
    NoticeRequest request{moment, {}};
    for (const JobId job_id : jobs) {
        Job& job = *jobs_.at(job_id);
        // Without a warning (0) the job's next event is still its action.
        job.warning = id;
        request.tasks.push_back(job.task);
        ++job.stamp;
        events_.push({moment, job_id, job.stamp});
        if (!unwarned) warnings_[id].jobs.push_back({job_id, part});
    }
    if (unwarned) return;
    (open ? chores.to_add : chores.to_show).emplace_back(id, std::move(request));
}

// The warning whose window is on the screen, or about to be; at most one is.
std::optional<Scheduler::WarningId> Scheduler::open_warning() const {
    for (const auto& [id, warning] : warnings_)
        if (!warning.gone && !warning.outcome) return id;
    return std::nullopt;
}

// The job's moment is done with or has changed: it leaves its warning, which
// closes when it names no job any more.
void Scheduler::leave_warning(Job& job, Chores& chores) {
    if (!job.warning) return;
    auto found = warnings_.find(job.warning);
    job.warning = 0;
    if (found == warnings_.end()) return;
    auto& jobs = found->second.jobs;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&](const Warned& warned) { return warned.job == job.id; }),
               jobs.end());
    if (!jobs.empty()) return;
    if (found->second.shown) chores.to_close.push_back(std::move(found->second.shown));
    warnings_.erase(found);
}

// Puts the job's next event on the heap: its warning until one is shown for
// its moment, then its action. Earlier entries for it go stale.
void Scheduler::schedule(JobId id, Job& job) {
    ++job.stamp;
    tell_moment(job);
    if (!job.due) return;
    const std::time_t at = job.warning || !job.task.warned ? *job.due : *job.due - lead_seconds;
    events_.push({at, id, job.stamp});
}

void Scheduler::tell_moment(const Job& job) const {
    if (moment_report_) moment_report_(job.name, job.due, job.due || job.watch);
}

// A job with no moment ahead is dropped, once its last run has ended.
void Scheduler::drop_if_done(JobId id) {
    auto found = jobs_.find(id);
    if (found != jobs_.end() && !found->second->due && !found->second->running &&
        !found->second->watch)
        jobs_.erase(found);
}

// Cases 2, 3 and 7 at the top: calendar moments still ahead are found again
// from the new time, passed ones are left to run_due_events, and the hold's
// end moves by as much as the boot time moved. A warning that lists a job
// whose moment changed or is now further off than the lead closes, to be
// shown again in time.
// Every job's event may have moved, so the heap is made again.
void Scheduler::follow_clock_change(std::time_t now, Chores& chores) {
    const auto boot = clock_.boot_time();
    if (hold_end_) *hold_end_ += boot - boot_seen_;
    for (auto& [id, job] : jobs_)
        if (job->check_from) *job->check_from += boot - boot_seen_;
    boot_seen_ = boot;
    if (next_sample_) next_sample_ = clock_.now();
    std::vector<WarningId> left;
    for (auto& [id, job] : jobs_) {
        if (!job->due) continue;
        const std::time_t was = *job->due;
        if (*job->due > now && repeats(job->trigger)) job->due = next_moment(job->trigger, now);
        if (job->warning && (job->due != was || (job->due && *job->due - now > lead_seconds))) {
            left.push_back(job->warning);
            leave_warning(*job, chores);
        }
        if (job->due != was) tell_moment(*job);
    }
    // A window would go on listing a task that left it, and list it twice
    // once it is warned again: the others leave too, to be warned of anew
    // in one window.
    for (auto& [id, job] : jobs_)
        if (job->warning && std::find(left.begin(), left.end(), job->warning) != left.end())
            leave_warning(*job, chores);
    std::vector<Event> events;
    events.reserve(jobs_.size());
    for (auto& [id, job] : jobs_) {
        ++job->stamp;
        if (job->due)
            events.push_back(
                {job->warning || !job->task.warned ? *job->due : *job->due - lead_seconds, id,
                 job->stamp});
    }
    events_ = decltype(events_)(std::greater<Event>(), std::move(events));
    for (auto it = jobs_.begin(); it != jobs_.end();)
        it = !it->second->due && !it->second->running && !it->second->watch ? jobs_.erase(it)
                                                                            : std::next(it);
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

// The moment of the look that found the job due (or its moment, when handed
// out just before) is what the action is told, so neither handing out the
// jobs due with it nor a wait for a free action thread makes it look late.
void Scheduler::launch(Job& job, Clock::TimePoint fired, Chores& chores) {
    job.running = true;
    handed_out_.push_back({&job, fired});
    ++chores.handed_out;
}

void Scheduler::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !handed_out_.empty(); });
        if (stopping_) return;
        HandedOut next = handed_out_.front();
        handed_out_.pop_front();
        lock.unlock();
        clock_.watch_until(next.fired);
        // An action that fails must not take this thread, and every later
        // action it would run, with it.
        try {
            next.job->action(next.fired);
        } catch (const std::exception& e) {
            StatusLine failed;
            failed.kind = StatusKind::action_failed;
            failed.detail = e.what();
            report_action_failure(failed);
        } catch (...) {
            StatusLine failed;
            failed.kind = StatusKind::action_failed_unknown;
            report_action_failure(failed);
        }
        lock.lock();
        next.job->running = false;
        drop_if_done(next.job->id);
    }
}

// With the lock free: the report may write files.
void Scheduler::report_action_failure(const StatusLine& line) {
    ActionFailureReport report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        report = action_failed_;
    }
    if (report)
        report(line);
    else
        std::fprintf(stderr, "%s\n", status_text(line).c_str());
}

// The first event still current; stale entries on top are dropped.
std::optional<std::time_t> Scheduler::earliest_event() {
    while (!events_.empty()) {
        const Event& top = events_.top();
        auto found = jobs_.find(top.job);
        if (found != jobs_.end() && found->second->stamp == top.stamp) return top.at;
        events_.pop();
    }
    return std::nullopt;
}

}  // namespace morvane
