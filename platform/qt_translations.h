#pragma once

#include <QString>

namespace platform {

// The file of Qt's own Russian texts (standard buttons, file dialogs, message
// boxes, input checks) in the distribution's translations folder.
QString qtTranslationFile(const QString &folder = {});

// Installs Qt's own Russian texts into the running application, so that the
// texts Qt draws itself ("Отмена", "Сохранить как", "Папка") match the
// programs' Russian interface. `folder` empty: Qt's translations folder. A
// missing or unreadable file, or no application yet, logs one line and leaves
// Qt's English texts: the program goes on. True when the texts were installed.
bool installQtTranslations(const QString &folder = {});

} // namespace platform
