/*
 * Installs Qt's own Russian translation file: qtTranslationFile names it in the given folder, or
 * in Qt's translations folder when the folder is empty, and installQtTranslations loads and
 * installs it, logging one warning and returning false at each failure.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

QString qtTranslationFile(const QString &folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    return QDir(dir).filePath(QStringLiteral("qtbase_ru.qm"));
}

bool installQtTranslations(const QString &folder)
{
    const QString file = qtTranslationFile(folder);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning("Qt's Russian texts not installed: no application yet");
        return false;
    }
    // Parented to the application, an installed translator lives as long as the application does;
    // each failure path below deletes it at once instead.
    auto *translator = new QTranslator(app);
    if (!QFileInfo::exists(file) || !translator->load(file)) {
        delete translator;
        qWarning("%s", qPrintable(QStringLiteral("Qt's Russian texts not installed: %1 %2")
                                      .arg(file, QFileInfo::exists(file) ? QStringLiteral("cannot be read")
                                                                         : QStringLiteral("is missing"))));
        return false;
    }
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        qWarning("%s", qPrintable(QStringLiteral("Qt's Russian texts not installed: %1 was refused").arg(file)));
        return false;
    }
    return true;
}

} // namespace platform
