#pragma once
// The user's answer to a file dialog the program opens: the name typed into
// its name field, then Enter.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

namespace testsupport {

// When modal is a file dialog: the first time, notes its title and types path
// into its name field with Enter; seen again (the name was not taken), the
// test fails and the dialog is cancelled. False when modal is something else.
inline bool typeIntoFileDialog(QWidget *modal, const QString &path, QString &title)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog)
        return false;
    if (!title.isEmpty()) {
        ADD_FAILURE() << "the file dialog stayed open";
        dialog->reject();
        return true;
    }
    title = dialog->windowTitle();
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) {
        ADD_FAILURE() << "the file dialog has no name field";
        dialog->reject();
        return true;
    }
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
    return true;
}

} // namespace testsupport
