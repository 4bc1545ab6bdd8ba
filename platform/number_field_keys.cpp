#include "platform/number_field_keys.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace platform {

std::optional<bool> NumberFieldCommand(const QKeyEvent &key)
{
    if (!(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    const QString text = key.text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return true;
    static const QKeySequence::StandardKey fieldCommands[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Cut,
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::SelectAll,
        QKeySequence::Deselect,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
    };
    for (const QKeySequence::StandardKey command : fieldCommands)
        if (key.matches(command))
            return true;
    return false;
}

std::optional<QString> TypedPaste(const FieldTyping &field, int selStart, int selLength, int maxLength,
                                  const QString &pasted, const NumberKeyFilter &filter)
{
    FieldTyping now = field;
    now.Selection = selLength > 0;
    QString typed;
    for (const QChar c : pasted) {
        // a control character (a backspace, a tab, a line end inside) is no key typed
        const std::optional<QChar> put = c.isPrint() ? filter(now, c) : std::nullopt;
        if (!put)
            return std::nullopt;
        if (now.Selection) {
            now.Text.remove(selStart, selLength);
            now.Caret = selStart;
            now.Selection = false;
        }
        if (now.Text.size() >= maxLength)
            return std::nullopt;
        now.Text.insert(now.Caret, *put);
        ++now.Caret;
        typed += *put;
    }
    return typed;
}

std::optional<QChar> DigitKey(const FieldTyping &, QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? std::optional<QChar>(c) : std::nullopt;
}

namespace {

// Sits on one number field: the command keys, and every way a text is pasted
// into it.
class NumberFieldGuard : public QObject {
public:
    NumberFieldGuard(QLineEdit *field, NumberKeyFilter filter)
        : QObject(field), m_field(field), m_filter(std::move(filter))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: return keyPress(static_cast<QKeyEvent *>(event));
        case QEvent::ContextMenu: return m_filter && contextMenu(static_cast<QContextMenuEvent *>(event));
        case QEvent::MouseButtonRelease: return m_filter && middleButton(static_cast<QMouseEvent *>(event));
        case QEvent::Drop: return m_filter && drop(static_cast<QDropEvent *>(event));
        case QEvent::InputMethod: return m_filter && inputMethod(static_cast<QInputMethodEvent *>(event));
        default: return false;
        }
    }

private:
    bool keyPress(QKeyEvent *key)
    {
        if (m_filter && key->matches(QKeySequence::Paste)) {
            paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            return true;
        }
        const std::optional<bool> command = NumberFieldCommand(*key);
        return command && !*command;
    }

    // The field's own menu, its "Paste" typed through the filter. A field
    // that only shows a number has no "Paste" in its menu.
    bool contextMenu(QContextMenuEvent *event)
    {
        if (m_field->isReadOnly())
            return false;
        QMenu *menu = m_field->createStandardContextMenu();
        QAction *pasteAction = nullptr;
        // the menu's "Paste" is the item wired to the field's paste
        for (QAction *a : menu->actions())
            if (disconnect(a, &QAction::triggered, m_field, &QLineEdit::paste) ||
                disconnect(a, SIGNAL(triggered()), m_field, SLOT(paste()))) {
                pasteAction = a;
                break;
            }
        if (!pasteAction) {
            qWarning("number field %s: no paste item in its menu", qPrintable(m_field->objectName()));
            delete menu;
            return false;
        }
        pasteAction->setObjectName(QStringLiteral("edit-paste"));
        connect(pasteAction, &QAction::triggered, this,
                [this] { paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        return true;
    }

    // The middle button pastes the selection where it is released.
    bool middleButton(QMouseEvent *event)
    {
        if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
            return false;
        m_field->deselect();
        m_field->setCursorPosition(m_field->cursorPositionAt(event->position().toPoint()));
        paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }

    // A text dropped is typed where it is dropped.
    bool drop(QDropEvent *event)
    {
        if (!event->mimeData()->hasText() || m_field->isReadOnly())
            return false;
        const int at = m_field->cursorPositionAt(event->position().toPoint());
        const FieldTyping now{m_field->text(), at, false};
        const std::optional<QString> typed =
            TypedPaste(now, at, 0, m_field->maxLength(), event->mimeData()->text().trimmed(), m_filter);
        if (typed && !typed->isEmpty()) {
            m_field->deselect();
            m_field->setCursorPosition(at);
            insertAsOneStep(*typed);
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
        // the drag's caret goes as after any drop
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_field, &leave);
        return true;
    }

    // Text an input method commits is typed through the filter as keys are;
    // a field that only shows a number takes none.
    bool inputMethod(QInputMethodEvent *event)
    {
        if (m_field->isReadOnly())
            return true;
        const QString commit = event->commitString();
        if (commit.isEmpty() || event->replacementLength() != 0 || !event->preeditString().isEmpty())
            return false;
        const QString text = commit.trimmed();
        const std::optional<QString> typed = text.isEmpty() ? std::nullopt : typedAtCaret(text);
        if (typed && *typed == commit)
            return false; // the field takes it as it is
        if (typed)
            m_field->insert(*typed);
        return true;
    }

    // The characters text puts in place of the selection, or at the caret.
    std::optional<QString> typedAtCaret(const QString &text) const
    {
        const FieldTyping now{m_field->text(), m_field->cursorPosition(), m_field->hasSelectedText()};
        const int selStart = now.Selection ? m_field->selectionStart() : now.Caret;
        const int selLength = now.Selection ? int(m_field->selectedText().size()) : 0;
        return TypedPaste(now, selStart, selLength, m_field->maxLength(), text, m_filter);
    }

    void paste(const QString &clip)
    {
        if (m_field->isReadOnly())
            return;
        const QString text = clip.trimmed();
        if (text.isEmpty())
            return; // nothing to type: the field keeps its text, selection and all
        if (const std::optional<QString> typed = typedAtCaret(text))
            insertAsOneStep(*typed);
    }

    // Puts a pasted text in as one undo step of its own, as the field's own
    // paste does: Ctrl+Z takes back the paste alone, and then what was typed
    // before it.
    void insertAsOneStep(const QString &typed)
    {
        endUndoStep();
        m_field->insert(typed);
        endUndoStep();
    }

    // Ends the field's undo step here. A line edit ends one wherever its caret
    // moves, where a selection is taken away, and where an empty field is
    // cleared: the caret goes a character aside and back.
    void endUndoStep()
    {
        if (m_field->hasSelectedText())
            return; // the selection's removal begins a step of its own
        if (m_field->text().isEmpty()) {
            m_field->clear(); // changes nothing in an empty field but the step
            return;
        }
        const int caret = m_field->cursorPosition();
        m_field->setCursorPosition(caret > 0 ? caret - 1 : caret + 1);
        m_field->setCursorPosition(caret);
    }

    QLineEdit *m_field;
    NumberKeyFilter m_filter;
};

} // namespace

void GuardNumberField(QLineEdit *field, NumberKeyFilter filter)
{
    field->installEventFilter(new NumberFieldGuard(field, std::move(filter)));
}

} // namespace platform
