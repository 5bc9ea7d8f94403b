#pragma once

#include <QTest>
#include <chrono>

#include "eventually.h"

// For holds_throughout in a Qt test: the time passes with the event loop
// running, so that timers fire and windows answer meanwhile.
inline void run_events_through(std::chrono::milliseconds length) {
    QTest::qWait(static_cast<int>(length.count()));
}
