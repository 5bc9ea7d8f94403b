#include "qt/message_box.h"

#include <QMessageBox>

namespace morvane {
namespace {

bool answered_in_advance = false;
QList<MessageBox::Shown> shown_boxes;

}  // namespace

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
    show(Kind::critical, parent, title, text);
}

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
    show(Kind::information, parent, title, text);
}

void MessageBox::answer_in_advance(bool on) {
    answered_in_advance = on;
    shown_boxes.clear();
}

QList<MessageBox::Shown> MessageBox::take_shown() {
    QList<Shown> taken;
    taken.swap(shown_boxes);
    return taken;
}

void MessageBox::show(Kind kind, QWidget* parent, const QString& title, const QString& text) {
    if (answered_in_advance) {
        shown_boxes.append({kind, title, text});
        return;
    }
    if (kind == Kind::critical)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

}  // namespace morvane
