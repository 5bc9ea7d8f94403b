#include "qt/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace morvane {
namespace {

bool answered_in_advance = false;
QList<MessageBox::Shown> shown_boxes;
QList<bool> next_answers;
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
        const bool accepted = next_answers.isEmpty() ? false : next_answers.takeFirst();
        shown_boxes.append({Kind::question, title, text, accept_text, reject_text, accepted});
        if (asked) asked(shown_boxes.last());
        return accepted;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* accept = box.addButton(accept_text, QMessageBox::AcceptRole);
    QPushButton* reject = box.addButton(reject_text, QMessageBox::RejectRole);
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}

void MessageBox::answer_in_advance(bool on) {
    answered_in_advance = on;
    shown_boxes.clear();
    next_answers.clear();
    asked = nullptr;
}

void MessageBox::when_asked(std::function<void(const Shown&)> act) { asked = std::move(act); }

void MessageBox::answer_next(bool accept) { next_answers.append(accept); }

QList<MessageBox::Shown> MessageBox::take_shown() {
    QList<Shown> taken;
    taken.swap(shown_boxes);
    return taken;
}

void MessageBox::show(Kind kind, QWidget* parent, const QString& title, const QString& text) {
    if (answered_in_advance) {
        shown_boxes.append({kind, title, text, {}, {}, false});
        return;
    }
    if (kind == Kind::critical)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

}  // namespace morvane
