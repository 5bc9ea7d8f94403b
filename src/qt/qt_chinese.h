#pragma once

class QCoreApplication;

namespace morvane {

// Installs Qt's own Chinese texts (the standard buttons of the message boxes,
// the line edits' menus) from qtbase_zh_CN.qm: first from the translations
// folder beside the program, as the Windows package ships it, then from Qt's
// own translations folder. False when neither holds it; Qt's English stays.
bool load_qt_chinese(QCoreApplication& app);

}  // namespace morvane
