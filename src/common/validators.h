#pragma once

class QIntValidator;
class QObject;

namespace morvane {

// The integer validators both trigger pages share, made once per window and
// owned by it. 24 and 60 are allowed so that a countdown of a whole day or a
// whole hour can be typed.
struct Validators {
    explicit Validators(QObject* owner);

    QIntValidator* range_24;
    QIntValidator* range_60;
    QIntValidator* range_99;
    QIntValidator* range_9999;
};

}  // namespace morvane
