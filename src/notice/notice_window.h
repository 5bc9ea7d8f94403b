#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "backend/protocol/notice_protocol.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace morvane {

// The warning before an action: what will happen and in how many seconds,
// the tasks and their moments, and the three answers, which hold for every
// task listed. Tasks due at other moments join it (add), and it counts down
// to the earliest moment still to come. Closing it is no
// answer: its close button and Esc leave it where it is, since a window
// gone without an answer would leave the user believing nothing happens.
class NoticeWindow : public QDialog {
    Q_OBJECT

  public:
    // The wall clock in milliseconds since the epoch; tests give their own.
    using Clock = std::function<qint64()>;
    static qint64 system_clock();

    explicit NoticeWindow(const NoticeRequest& request, Clock clock = system_clock,
                          QWidget* parent = nullptr);

    // Lists the tasks of `request` too.
    void add(const NoticeRequest& request);
    // How many requests it has listed: the first and those added.
    size_t parts() const { return requests_.size(); }

    // The whole seconds left until the earliest moment still to come,
    // rounded up; 0 once the last came.
    int seconds_left() const;

    // "60 秒后将强制关机", for the seconds and the tasks' action titles.
    static QString countdown_text(int seconds, const NoticeRequest& request);

  signals:
    void answered(morvane::NoticeAnswer answer);
    // The last moment came without an answer: the runner acts now.
    void moment_reached();

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void tick();
    void list_tasks();
    std::vector<NoticeRequest> coming() const;
    QPushButton* add_answer(const QString& text, const QString& tip, NoticeAnswer answer);

    std::vector<NoticeRequest> requests_;
    Clock clock_;
    QLabel* countdown_ = nullptr;
    QLabel* tasks_ = nullptr;
    QLabel* moment_ = nullptr;
    size_t listed_ = 0;
    QProgressBar* time_left_ = nullptr;
    QTimer* timer_ = nullptr;
    bool reached_ = false;
};

}  // namespace morvane
