#include "qt/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace morvane {
namespace {

bool answered_in_advance = false;
QList<MessageBox::Shown> shown_boxes;
// Each answer as a button index: for a question 0 is yes.
QList<int> next_answers;
std::function<void(const MessageBox::Shown&)> asked;

}  // namespace

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
    show(Kind::critical, parent, title, text);
}

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
    show(Kind::information, parent, title, text);
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          const QString& accept_text, const QString& reject_text) {
    if (answered_in_advance) {
        const bool accepted = !next_answers.isEmpty() && next_answers.takeFirst() == 0;
        shown_boxes.append({Kind::question,
                            title,
                            text,
                            accept_text,
                            reject_text,
                            accepted,
                            {accept_text, reject_text},
                            accepted ? 0 : 1});
        if (asked) asked(shown_boxes.last());
        return accepted;
    }
    return choose(parent, title, text, {accept_text, reject_text}) == 0;
}

int MessageBox::choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons) {
    const int last = buttons.size() - 1;
    if (answered_in_advance) {
        int chosen = next_answers.isEmpty() ? last : next_answers.takeFirst();
        if (chosen < 0 || chosen > last) chosen = last;
        shown_boxes.append({Kind::question, title, text, {}, {}, false, buttons, chosen});
        if (asked) asked(shown_boxes.last());
        return chosen;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> made;
    for (int i = 0; i <= last; ++i)
        made << box.addButton(buttons[i], i == last ? QMessageBox::RejectRole
                                          : i == 0  ? QMessageBox::AcceptRole
                                                    : QMessageBox::DestructiveRole);
    box.setDefaultButton(made.last());
    box.setEscapeButton(made.last());
    box.exec();
    const int chosen = made.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? last : chosen;
}

void MessageBox::answer_in_advance(bool on) {
    answered_in_advance = on;
    shown_boxes.clear();
    next_answers.clear();
    asked = nullptr;
}

void MessageBox::when_asked(std::function<void(const Shown&)> act) { asked = std::move(act); }

void MessageBox::answer_next(bool accept) { next_answers.append(accept ? 0 : 1); }

void MessageBox::answer_next_choice(int index) { next_answers.append(index); }

QList<MessageBox::Shown> MessageBox::take_shown() {
    QList<Shown> taken;
    taken.swap(shown_boxes);
    return taken;
}

void MessageBox::show(Kind kind, QWidget* parent, const QString& title, const QString& text) {
    if (answered_in_advance) {
        shown_boxes.append({kind, title, text, {}, {}, false, {}, -1});
        return;
    }
    if (kind == Kind::critical)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

}  // namespace morvane
