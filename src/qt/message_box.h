#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <QStringList>

class QWidget;

namespace morvane {

// Every message box of the editor goes through here, so that a test can
// answer the boxes in advance: then no box is shown (nothing waits on a modal
// loop) and each one is kept for the test to read.
class MessageBox {
  public:
    enum class Kind { critical, information, question };
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        // A question's two buttons and whether the first was chosen.
        QString accept_text;
        QString reject_text;
        bool accepted = false;
        // Every button of a choice, and the index of the one chosen.
        QStringList buttons;
        int chosen = -1;
    };

    static void critical(QWidget* parent, const QString& title, const QString& text);
    static void information(QWidget* parent, const QString& title, const QString& text);
    // A question with two buttons; true when the user chose `accept_text`.
    // The other button is the default, so Enter or closing the box says no.
    static bool question(QWidget* parent, const QString& title, const QString& text,
                         const QString& accept_text, const QString& reject_text);

    // A box with one button per text; the index of the one chosen. The last
    // is the default, and Escape or closing the box chooses it too.
    static int choose(QWidget* parent, const QString& title, const QString& text,
                      const QStringList& buttons);

    static void answer_in_advance(bool on);
    // The answers to the next questions, in order. A question asked with no
    // answer left gets the default one, no.
    static void answer_next(bool accept);
    // The button index answering the next choice; a choice asked with no
    // answer left gets its last button.
    static void answer_next_choice(int index);
    // The boxes answered in advance since the last call, oldest first.
    static QList<Shown> take_shown();
    // Called with each question answered in advance, before the answer is
    // returned: a test acts at that moment of the editor's work. Cleared by
    // answer_in_advance.
    static void when_asked(std::function<void(const Shown&)> act);

  private:
    static void show(Kind kind, QWidget* parent, const QString& title, const QString& text);
};

}  // namespace morvane
