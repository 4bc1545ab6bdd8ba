// The rules every number field shares: a key held with Ctrl, Alt or Meta
// types nothing, and a paste, whichever way it comes, is typed key by key
// through the field's filter: taken whole or refused whole, never cut.
#include "platform/number_field_keys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using platform::FieldTyping;

// A price of the order dialog's kind: digits, one point (either decimal key
// types it), at most two decimals.
std::optional<QChar> priceKey(const FieldTyping &f, QChar c)
{
    const int point = int(f.Text.indexOf('.'));
    if (c == ',' || c == '.')
        return point < 0 ? std::optional<QChar>(QLatin1Char('.')) : std::nullopt;
    if (c < '0' || c > '9')
        return std::nullopt;
    if (point >= 0 && !f.Selection && f.Caret > point && f.Text.size() - point - 1 >= 2)
        return std::nullopt;
    return c;
}

// What a paste into "text" (the caret at caret, sel characters selected from
// selStart) of a field of maxLength characters leaves in the field; the
// field as it was when refused.
QString pasted(const QString &text, int caret, int selStart, int sel, int maxLength, const QString &clip)
{
    const std::optional<QString> typed =
        platform::TypedPaste(FieldTyping{text, caret, sel > 0}, selStart, sel, maxLength, clip, priceKey);
    if (!typed)
        return text + QStringLiteral(" (refused)");
    QString out = text;
    out.replace(sel > 0 ? selStart : caret, sel, *typed);
    return out;
}

TEST(NumberFieldKeys, APasteIsTypedKeyByKeyAndTakenWholeOrRefusedWhole)
{
    const struct {
        const char *text;
        int caret, selStart, sel, maxLength;
        const char *clip, *after;
    } cases[] = {
        {"", 0, 0, 0, 7, "1234567", "1234567"},                  // the field's length exactly
        {"", 0, 0, 0, 7, "12345678", " (refused)"},              // one more: never cut
        {"12", 2, 0, 0, 7, "34567", "1234567"},                  // the rest of the field
        {"12", 2, 0, 0, 7, "345678", "12 (refused)"},            // one over with the text kept
        {"12", 2, 0, 2, 7, "3456789", "3456789"},                // over the selection: room for all
        {"", 0, 0, 0, 10, "12345678901234567890", " (refused)"}, // ten billion times smaller, never
        {"85", 2, 0, 0, 10, ",5", "85.5"},                       // a decimal comma types the point
        {"85", 2, 0, 0, 10, "85,5", "8585.5"},                   // at the caret
        {"", 0, 0, 0, 10, "1 000", " (refused)"},                // a blank the filter drops
        {"", 0, 0, 0, 10, "1.5.5", " (refused)"},                // a second point
        {"", 0, 0, 0, 10, "1.555", " (refused)"},                // a third decimal, typed in order
        {"1.5", 1, 0, 0, 10, "0", "10.5"},                       // before the point: room
        {"1.55", 4, 0, 0, 10, "5", "1.55 (refused)"},            // after it: the decimals are full
        {"1.55", 4, 2, 2, 10, "66", "1.66"},                     // the decimals selected
        {"", 0, 0, 0, 10, "-5", " (refused)"},                   // a sign the field takes not
        {"12", 2, 0, 0, 10, "4\b5", "12 (refused)"},             // a backspace inside is no key typed
        {"", 0, 0, 0, 10, "4\t5", " (refused)"},                 // nor a tab between two cells
        {"", 0, 0, 0, 10, "١٢", " (refused)"},                   // digits of another script
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.clip);
        EXPECT_EQ(pasted(QString::fromUtf8(c.text), c.caret, c.selStart, c.sel, c.maxLength, QString::fromUtf8(c.clip))
                      .toStdString(),
                  c.after);
    }
}

// A control character in a paste is refused before any filter sees it: the
// swap orders' filter, as its keys, lets a backspace through.
TEST(NumberFieldKeys, AControlCharacterInAPasteIsNoKeyTyped)
{
    const platform::NumberKeyFilter anything = [](const FieldTyping &, QChar c) { return std::optional<QChar>(c); };
    for (const char *clip : {"4\b5", "4\t5", "4\n5", "\x7f"}) {
        SCOPED_TRACE(clip);
        EXPECT_FALSE(platform::TypedPaste(FieldTyping{"12", 2, false}, 2, 0, 10, QString::fromLatin1(clip), anything));
    }
    EXPECT_EQ(platform::TypedPaste(FieldTyping{"12", 2, false}, 2, 0, 10, QStringLiteral("45"), anything), QStringLiteral("45"));
}

// Every way a text reaches a guarded field, with a number that fits, one too
// long for the field, one with a key the filter drops and one with a
// decimal comma: the field keeps its text or takes the number as typed.
TEST(NumberFieldKeys, EveryWayInPastesThroughTheFilter)
{
    QLineEdit field;
    field.setMaxLength(7);
    platform::GuardNumberField(&field, priceKey);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    QStringList edits;
    QObject::connect(&field, &QLineEdit::textEdited, [&edits](const QString &t) { edits << t; });

    enum Way { CtrlV,
               ShiftInsert,
               Menu,
               Drop,
               InputMethod };
    const auto put = [&](Way way, const QString &text) {
        switch (way) {
        case CtrlV:
            clipboard->setText(text);
            QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
            break;
        case ShiftInsert:
            clipboard->setText(text);
            QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Menu: {
            clipboard->setText(text);
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2), field.mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(&field, &menuKey);
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
            ASSERT_NE(paste, nullptr);
            paste->trigger();
            menu->close();
            break;
        }
        case Drop: {
            QMimeData mime;
            mime.setText(text);
            // dragged in and dropped at the end of the text
            const QPoint end(field.width() - 3, field.height() / 2);
            QDragEnterEvent enter(end, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&field, &enter);
            QDropEvent drop(end, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&field, &drop);
            break;
        }
        case InputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(&field, &commit);
            break;
        }
        }
    };
    const struct {
        Way way;
        const char *name;
    } ways[] = {{CtrlV, "Ctrl+V"}, {ShiftInsert, "Shift+Insert"}, {Menu, "the menu"}, {Drop, "a drop"}, {InputMethod, "an input method"}};
    const struct {
        const char *text, *after;
        bool edited;
    } inputs[] = {
        {"45", "1245", true},       // taken
        {"456789", "12", false},    // too long for the field's 7: kept
        {"4 5", "12", false},       // a blank: kept
        {"4,5", "124.5", true},     // the comma typed as the point
        {"  45\r\n", "1245", true}, // a cell copied from a table
        {"", "12", false},          // nothing to type
    };
    for (const auto &w : ways)
        for (const auto &in : inputs) {
            SCOPED_TRACE(std::string(w.name) + ": \"" + in.text + "\"");
            field.setText(QStringLiteral("12"));
            field.end(false);
            edits.clear();
            put(w.way, QString::fromLatin1(in.text));
            EXPECT_EQ(field.text().toStdString(), in.after);
            EXPECT_EQ(!edits.isEmpty(), in.edited) << edits.join(" | ").toStdString();
        }

    // a key held with Ctrl, Alt or Meta types nothing; the field's own
    // commands still act
    field.setText(QStringLiteral("12"));
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::MetaModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier), Qt::MetaModifier | Qt::ShiftModifier})
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_5, QStringLiteral("5"), mods);
    EXPECT_EQ(field.text(), QStringLiteral("12"));
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field.selectedText(), QStringLiteral("12"));
}

} // namespace
