// A second editor in its working folder, for the test of two Saves at once:
// it opens as the editor does, adds one task named by its argument, saves,
// answering 保存 to every question, and prints each box it showed as
// "kind: text" on a line of its own.
#include <QApplication>
#include <iostream>

#include "main_window.h"
#include "qt/message_box.h"

int main(int argc, char** argv) {
    using morvane::MessageBox;
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: second_editor TASK-NAME" << std::endl;
        return 2;
    }
    MessageBox::answer_in_advance(true);
    for (int i = 0; i < 4; ++i) MessageBox::answer_next(true);
    morvane::MainWindow window;
    window.show();
    morvane::TaskRecord record = morvane::Json::parse(
        R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "year": 2099}]})");
    record["name"] = argv[1];
    record["is_enable"] = true;
    window.entry.add_entry(record);
    window.entry.save();
    for (const MessageBox::Shown& box : MessageBox::take_shown()) {
        const char* kind = box.kind == MessageBox::Kind::question   ? "question"
                           : box.kind == MessageBox::Kind::critical ? "critical"
                                                                    : "information";
        std::cout << kind << ": " << QString(box.text).replace('\n', ' ').toStdString()
                  << std::endl;
    }
    return 0;
}
