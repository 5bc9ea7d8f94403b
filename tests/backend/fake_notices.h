#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/runner/notice.h"

// Warnings that only the test sees and answers. Each request is kept in the
// order shown; answer() ends one as the user would, from the test's thread.
// With fail_with() set, every later warning fails at once on a thread of its
// own, as a notice program that cannot start; with throw_with() set, show()
// itself throws, as when no thread can be made for it.
class FakeNotices : public morvane::Notices {
  public:
    std::unique_ptr<morvane::ShownNotice> show(const morvane::NoticeRequest& request,
                                               Ended ended) override {
        auto state = std::make_shared<State>();
        state->ended = std::move(ended);
        std::string failure;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thrown_.empty()) throw std::runtime_error(thrown_);
            shown_.push_back({request, state});
            failure = failure_;
            changed_.notify_all();
        }
        auto notice = std::make_unique<Shown>(
            state, [this] { closed(); },
            [this, state](const morvane::NoticeRequest& added) {
                std::lock_guard<std::mutex> lock(mutex_);
                state->added.push_back(added);
                changed_.notify_all();
            });
        if (!failure.empty())
            notice->reporter = std::thread([state, failure] {
                end(*state, {std::nullopt, failure});
            });
        return notice;
    }

    void fail_with(std::string failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::move(failure);
    }
    void throw_with(std::string failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        thrown_ = std::move(failure);
    }

    // Every warning shown so far, in order.
    std::vector<morvane::NoticeRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<morvane::NoticeRequest> requests;
        for (const auto& shown : shown_) requests.push_back(shown.request);
        return requests;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_.size();
    }
    // Waits (with a generous limit) until `count` warnings have been shown.
    bool reach(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return shown_.size() >= count; });
    }
    // Whether warning `index` is still on the screen.
    bool open(size_t index) {
        std::shared_ptr<State> state = at(index);
        std::lock_guard<std::mutex> lock(state->mutex);
        return !state->closed;
    }
    // Waits until warning `index` is closed.
    bool reach_closed(size_t index) {
        std::shared_ptr<State> state = at(index);
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            std::lock_guard<std::mutex> inner(state->mutex);
            return state->closed;
        });
    }
    // The requests added to warning `index` since it was shown, in order.
    std::vector<morvane::NoticeRequest> added(size_t index) {
        std::shared_ptr<State> state = at(index);
        std::lock_guard<std::mutex> lock(mutex_);
        return state->added;
    }
    // Waits until `count` requests have been added to warning `index`.
    bool reach_added(size_t index, size_t count) {
        std::shared_ptr<State> state = at(index);
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return state->added.size() >= count; });
    }
    // The user answers warning `index`, seeing its first `covers` requests;
    // false when it was closed or had ended already.
    bool answer(size_t index, morvane::NoticeAnswer answer, size_t covers = SIZE_MAX) {
        return end(*at(index), {answer, {}, covers});
    }
    // The user closes warning `index` without an answer.
    bool dismiss(size_t index) { return end(*at(index), {std::nullopt, {}}); }

  private:
    struct State {
        std::mutex mutex;
        Ended ended;
        bool closed = false;
        bool done = false;
        // Under the notices' lock.
        std::vector<morvane::NoticeRequest> added;
    };
    struct Shown : morvane::ShownNotice {
        Shown(std::shared_ptr<State> state, std::function<void()> on_close,
              std::function<void(const morvane::NoticeRequest&)> on_add)
            : state(std::move(state)), on_close(std::move(on_close)), on_add(std::move(on_add)) {}
        void add(const morvane::NoticeRequest& request) override { on_add(request); }
        // Waits for an `ended` under way, which holds the state's lock.
        ~Shown() override {
            if (reporter.joinable()) reporter.join();
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->closed = true;
            }
            on_close();
        }
        std::shared_ptr<State> state;
        std::function<void()> on_close;
        std::function<void(const morvane::NoticeRequest&)> on_add;
        std::thread reporter;
    };
    struct Entry {
        morvane::NoticeRequest request;
        std::shared_ptr<State> state;
    };

    static bool end(State& state, const morvane::NoticeOutcome& outcome) {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.closed || state.done) return false;
        state.done = true;
        state.ended(outcome);
        return true;
    }
    std::shared_ptr<State> at(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_LT(index, shown_.size()) << "no warning " << index;
        return index < shown_.size() ? shown_[index].state : std::make_shared<State>();
    }
    void closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> shown_;
    std::string failure_;
    std::string thrown_;
};
