// The rules every number field shares: a key held with Ctrl, Alt or Meta
// types nothing, and a paste, whichever way it comes, is typed key by key
// through the field's filter: taken whole or refused whole, never cut.
#include "platform/number_field_keys.h"

#include "support/keyboard.h"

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
#include <vector>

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

// A field as a user sees it: its text, the caret as "|" or the selection in
// brackets ("12|3", "[123]").
QString shown(const QLineEdit &field)
{
    QString text = field.text();
    if (field.hasSelectedText()) {
        const int from = field.selectionStart();
        return text.insert(from + int(field.selectedText().size()), QLatin1Char(']')).insert(from, QLatin1Char('['));
    }
    return text.insert(field.cursorPosition(), QLatin1Char('|'));
}

// Puts a field where `state` says (shown's marks), with no undo history.
void showIn(QLineEdit &field, const QString &state)
{
    QString text = state;
    const int open = int(text.indexOf(QLatin1Char('[')));
    const int caret = int(text.indexOf(QLatin1Char('|')));
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('|'));
    field.setText(text);
    if (open >= 0)
        field.setSelection(open, int(state.indexOf(QLatin1Char(']'))) - open - 1);
    else
        field.setCursorPosition(caret >= 0 ? caret : int(text.size()));
}

// A guarded price field of 7 characters, alone in its window, with the
// keyboard.
struct PriceField {
    QLineEdit field;
    PriceField()
    {
        field.setObjectName(QStringLiteral("price"));
        field.setMaxLength(7);
        platform::GuardNumberField(&field, priceKey);
        field.show();
        field.activateWindow();
        field.setFocus();
    }
};

// The ways a text is pasted into a field.
enum class Way { CtrlV,
                 ShiftInsert,
                 Menu,
                 MiddleButton,
                 Drop,
                 InputMethod };
const struct {
    Way way;
    const char *name;
} kWays[] = {
    {Way::CtrlV, "Ctrl+V"},
    {Way::ShiftInsert, "Shift+Insert"},
    {Way::Menu, "the menu"},
    {Way::MiddleButton, "the middle button"},
    {Way::Drop, "a drop"},
    {Way::InputMethod, "an input method"},
};

// The middle button pastes only where the desktop has a selection (X).
bool wayHere(Way way)
{
    return way != Way::MiddleButton || QGuiApplication::clipboard()->supportsSelection();
}

// Pastes text into field as a user does, at the caret (a drop and the middle
// button where the caret stands): by the keys of the keyboard, the field's
// own menu ("Paste", when the menu has it), the middle button with text
// selected elsewhere, a drag dropped, an input method's commit.
void pasteInto(QLineEdit &field, Way way, const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QPoint caret = field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    switch (way) {
    case Way::CtrlV:
        clipboard->setText(text);
        testsupport::keyboardClick(&field, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::ShiftInsert:
        clipboard->setText(text);
        testsupport::keyboardClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Way::Menu: {
        clipboard->setText(text);
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, caret, field.mapToGlobal(caret));
        QApplication::sendEvent(&field, &menuKey);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        if (QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste")); paste && paste->isEnabled())
            paste->trigger();
        menu->close();
        break;
    }
    case Way::MiddleButton:
        clipboard->setText(text, QClipboard::Selection);
        QTest::mouseClick(&field, Qt::MiddleButton, Qt::NoModifier, caret);
        break;
    case Way::Drop: {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(caret, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent drop(caret, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        break;
    }
    case Way::InputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&field, &commit);
        break;
    }
    }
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
    for (const auto &w : kWays)
        for (const auto &in : inputs) {
            if (!wayHere(w.way))
                continue;
            SCOPED_TRACE(std::string(w.name) + ": \"" + in.text + "\"");
            field.setText(QStringLiteral("12"));
            field.end(false);
            edits.clear();
            pasteInto(field, w.way, QString::fromLatin1(in.text));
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
    testsupport::keyboardClick(&field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field.selectedText(), QStringLiteral("12"));
}

// The field's own commands by the keys a keyboard gives (under X Ctrl with a
// letter carries a control character, Ctrl with an arrow no text): select
// all, copy, cut, paste, undo and redo, the moves, selections and deletions
// by word act; Ctrl, Alt or Meta with a digit or a point types nothing.
TEST(NumberFieldKeys, TheFieldsOwnCommandsActByTheKeysAKeyboardGives)
{
    PriceField price;
    QLineEdit &field = price.field;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    // the platform's redo (Ctrl+Y, or Ctrl+Shift+Z under X)
    const QKeyCombination redo = QKeySequence(QKeySequence::Redo)[0];
    const struct {
        const char *before; // the field (shown's marks), with "-" on the clipboard unless pasted names another
        const char *pasted;
        const char *keys;  // keyboardKeys' marks; "↻" the redo key
        const char *after; // the field and the clipboard
    } rows[] = {
        {"12|3.45", "", "⌃a", "[123.45] -"},
        {"[123.45]", "", "⌃c", "[123.45] 123.45"},
        {"1[23].45", "", "⌃x", "1|.45 23"},
        {"1|23.45", "6", "⌃v", "16|23.45 6"},
        {"[12]3.45", "6", "⌃v", "6|3.45 6"},
        {"12|", "", "3⌃z", "12| -"},
        {"12|", "", "3⌃z↻", "123| -"},
        {"12|", "", "⌃a⌦⌃z", "[12] -"},
        {"123.45|", "", "⌃←", "123.|45 -"}, // the point ends a word
        {"123.45|", "", "⌃←⌃←⌃←", "|123.45 -"},
        {"|123.45", "", "⌃→", "123|.45 -"},
        {"123.45|", "", "⌃⇧←", "123.[45] -"},
        {"|123.45", "", "⌃⇧→", "[123].45 -"},
        {"123.45|", "", "⌃⌫", "123.| -"},
        {"|123.45", "", "⌃⌦", "|.45 -"},
        {"12|", "", "⌃5", "12| -"},
        {"12|", "", "⌥5", "12| -"},
        {"12|", "", "◆5", "12| -"},
        {"12|", "", "⌃⌥5", "12| -"},
        {"12|", "", "⌃.", "12| -"},
        {"12|", "", "⌥.", "12| -"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.before) + " " + row.keys);
        clipboard->setText(*row.pasted ? QString::fromUtf8(row.pasted) : QStringLiteral("-"));
        showIn(field, QString::fromUtf8(row.before));
        const QStringList parts = QString::fromUtf8(row.keys).split(QChar(u'↻'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                testsupport::keyboardPress(redo.key(), redo.keyboardModifiers());
            testsupport::keyboardKeys(parts[i]);
        }
        EXPECT_EQ((shown(field) + QLatin1Char(' ') + clipboard->text()).toStdString(), row.after);
    }
}

// A field that only shows a number (read-only) takes no paste, whichever
// way it comes, whatever it holds: its text stays and no edit is reported.
TEST(NumberFieldKeys, AReadOnlyFieldTakesNoPaste)
{
    PriceField price;
    QLineEdit &field = price.field;
    field.setReadOnly(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    QStringList edits;
    QObject::connect(&field, &QLineEdit::textEdited, [&edits](const QString &t) { edits << t; });
    for (const auto &w : kWays)
        for (const char *text : {"45", "4,5", " 45\r\n"}) {
            if (!wayHere(w.way))
                continue;
            SCOPED_TRACE(std::string(w.name) + ": \"" + text + "\"");
            for (const char *state : {"12|", "[12]", "|12"}) {
                showIn(field, QString::fromLatin1(state));
                edits.clear();
                pasteInto(field, w.way, QString::fromLatin1(text));
                EXPECT_EQ(field.text().toStdString(), "12") << state;
                EXPECT_TRUE(edits.isEmpty()) << state << ": " << edits.join(" | ").toStdString();
            }
        }
}

// A paste is one undo step of its own, whichever way it comes: Ctrl+Z takes
// back the paste alone (what was typed before it stays), and a key typed
// after it goes back before it does. After digits typed, deleted and typed
// again; after the field was emptied by deleting its selection; over a
// selection; before the text. (An input method's text is typed, not pasted:
// it joins the keys typed around it, as in any line edit.)
TEST(NumberFieldKeys, APasteIsAnUndoStepOfItsOwn)
{
    PriceField price;
    QLineEdit &field = price.field;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    const struct {
        const char *typed; // keyboardKeys' marks, into an empty field of no history
        const char *after; // typed after the paste of "45"
        int undos;
        const char *seen; // the field after the paste, after `after`, after each Ctrl+Z
        // where a drop or the middle button differs (they paste at the point,
        // the caret's, not over the selection)
        const char *atThePoint = nullptr;
    } rows[] = {
        {"999⇲⌫⌫⌫123", "", 2, "12345| | 12345| | 123| | |"},
        {"12", "6", 2, "1245| | 12456| | 1245| | 12|"},
        {"12⌃a⌦", "", 2, "45| | 45| | | | [12]"},
        {"12⌃a", "", 1, "45| | 45| | [12]", "1245| | 1245| | 12|"},
        {"12⇱", "", 1, "45|12 | 45|12 | |12"},
    };
    for (const auto &w : kWays) {
        if (!wayHere(w.way) || w.way == Way::InputMethod)
            continue;
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(w.name) + " after " + row.typed);
            field.setText(QString());
            testsupport::keyboardKeys(QString::fromUtf8(row.typed));
            pasteInto(field, w.way, QStringLiteral("45"));
            QStringList seen{shown(field)};
            testsupport::keyboardKeys(QString::fromUtf8(row.after));
            seen << shown(field);
            for (int i = 0; i < row.undos; ++i) {
                testsupport::keyboardClick(&field, Qt::Key_Z, Qt::ControlModifier);
                seen << shown(field);
            }
            EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(),
                      (w.way == Way::Drop || w.way == Way::MiddleButton) && row.atThePoint ? row.atThePoint : row.seen);
        }
    }
}

// The number fields' tests press keys as a keyboard gives them, through the
// X server under X and made by hand offscreen: what the hand makes is what
// the X server's keyboard gives (the key, its text, the modifiers), for
// every key those tests press.
TEST(NumberFieldKeys, TheKeysMadeOffscreenAreTheKeysOfAnXKeyboard)
{
    if (!testsupport::keysThroughX())
        GTEST_SKIP() << "no X server: the keys are only made by hand";
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    struct Seen {
        Qt::Key key = Qt::Key_unknown;
        QString text;
        Qt::KeyboardModifiers mods;
    };
    // the last key pressed that is no modifier key, as the window gets it
    struct Recorder : QObject {
        Seen last;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress) {
                const auto *k = static_cast<QKeyEvent *>(event);
                if (k->key() != Qt::Key_Control && k->key() != Qt::Key_Shift && k->key() != Qt::Key_Alt &&
                    k->key() != Qt::Key_Meta && k->key() != Qt::Key_Super_L)
                    last = {Qt::Key(k->key()), k->text(), k->modifiers()};
            }
            return false;
        }
    } recorder;
    qApp->installEventFilter(&recorder);
    const auto removeRecorder = qScopeGuard([&] { qApp->removeEventFilter(&recorder); });
    const auto describe = [](const Seen &s) {
        QString text;
        for (const QChar c : s.text)
            text += c.isPrint() ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        return QStringLiteral("%1 \"%2\" %3").arg(int(s.key), 0, 16).arg(text).arg(int(s.mods), 0, 16).toStdString();
    };
    const Qt::KeyboardModifiers none, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
                                      meta = Qt::MetaModifier;
    const struct {
        Qt::Key key;
        std::vector<Qt::KeyboardModifiers> mods;
    } keys[] = {
        {Qt::Key_A, {none, shift, ctrl, ctrl | shift, alt, meta}},
        {Qt::Key_C, {ctrl}},
        {Qt::Key_V, {ctrl}},
        {Qt::Key_X, {ctrl}},
        {Qt::Key_Y, {ctrl}},
        {Qt::Key_Z, {ctrl, ctrl | shift}},
        {Qt::Key_5, {none, ctrl, alt, ctrl | alt, meta}},
        {Qt::Key_1, {none}},
        {Qt::Key_9, {none}},
        {Qt::Key_Period, {none, ctrl, alt}},
        {Qt::Key_Comma, {none}},
        {Qt::Key_Left, {none, ctrl, ctrl | shift, shift}},
        {Qt::Key_Right, {none, ctrl, ctrl | shift}},
        {Qt::Key_Home, {none, shift}},
        {Qt::Key_End, {none, shift}},
        {Qt::Key_Insert, {shift}},
        {Qt::Key_Backspace, {none, ctrl}},
        {Qt::Key_Delete, {none, ctrl}},
    };
    for (const auto &k : keys)
        for (const Qt::KeyboardModifiers mods : k.mods) {
            const Seen made{k.key, testsupport::keyboardText(k.key, mods), mods};
            SCOPED_TRACE(describe(made));
            recorder.last = {};
            testsupport::keyboardClick(&field, k.key, mods);
            EXPECT_EQ(describe(recorder.last), describe(made));
        }
}

} // namespace
