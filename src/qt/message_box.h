#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace morvane {

// Every message box of the editor goes through here, so that a test can
// answer the boxes in advance: then no box is shown (nothing waits on a modal
// loop) and each one is kept for the test to read.
class MessageBox {
  public:
    enum class Kind { critical, information };
    struct Shown {
        Kind kind;
        QString title;
        QString text;
    };

    static void critical(QWidget* parent, const QString& title, const QString& text);
    static void information(QWidget* parent, const QString& title, const QString& text);

    static void answer_in_advance(bool on);
    // The boxes answered in advance since the last call, oldest first.
    static QList<Shown> take_shown();

  private:
    static void show(Kind kind, QWidget* parent, const QString& title, const QString& text);
};

}  // namespace morvane
