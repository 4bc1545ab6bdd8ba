#pragma once

// Keys pressed where the user's keyboard is: on the control that has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Presses Tab on the control that has the focus until the focus is in
// target (at most limit times); false when it never gets there.
inline bool tabTo(QWidget *target, int limit)
{
    for (int i = 0; i < limit; ++i) {
        QWidget *f = QApplication::focusWidget();
        if (f && (f == target || target->isAncestorOf(f)))
            return true;
        QTest::keyClick(f ? f : target, Qt::Key_Tab);
    }
    return false;
}

// A key on the control that has the keyboard (a test failure when none has).
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (QWidget *f = QApplication::focusWidget())
        QTest::keyClick(f, key, mods);
    else
        ADD_FAILURE() << "no control has the keyboard";
}

// The text a field holds (a line or a list); empty for any other control.
inline QString fieldText(const QWidget *c)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(c))
        return e->text();
    if (const auto *cb = qobject_cast<const QComboBox *>(c))
        return cb->currentText();
    return {};
}

} // namespace testsupport
