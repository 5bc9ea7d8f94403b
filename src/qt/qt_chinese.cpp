#include "qt/qt_chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace morvane {

bool load_qt_chinese(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folders[] = {QCoreApplication::applicationDirPath() + "/translations",
                               QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders)
        if (translator->load("qtbase_zh_CN", folder))
            return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}

}  // namespace morvane
