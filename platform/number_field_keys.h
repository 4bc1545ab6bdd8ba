#pragma once

// The keys of a number field (a volume, a price, an amount), the same in
// every window: its own filter decides about each character typed, and these
// rules, shared by every number field, decide about the rest.
// - A key held with Ctrl, Alt or Meta is a command, never a character of the
//   field (NumberFieldCommand).
// - A paste (Ctrl+V, Shift+Insert, the pop-up menu's "Paste", the middle
//   button, a text dropped on the field) is typed key by key through the
//   field's filter: it is taken whole, as typed, or refused whole with the
//   field's text kept. A key the filter refuses, or a text longer than the
//   field holds, refuses it; a paste is never cut. Blanks and line ends
//   around the pasted text (a cell copied from a table ends in one) are not
//   part of it. A paste taken is one undo step of its own (Ctrl+Z takes it
//   back alone). A field that only shows a number (read-only) takes no
//   paste. Text an input method commits is typed through the filter the
//   same way.

#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;

namespace platform {

// A key held with Ctrl, Alt or Meta: a mnemonic or a menu shortcut takes its
// key before the field sees it, and of the rest only the field's own commands
// (select all, copy, paste, undo, the moves and deletions by word or line,
// keys that type no character) reach the field (true); any other is dropped
// (false). None for a key without those modifiers: the field's filter
// decides by its character.
std::optional<bool> NumberFieldCommand(const QKeyEvent &key);

// Where a field stands when a character comes: its text, the caret (0-based),
// whether a part of the text is selected.
struct FieldTyping {
    QString Text;
    int Caret = 0;
    bool Selection = false;
};
// A field's filter: the character that a character typed puts into the field
// (itself, or the point for a decimal key), none when the filter drops it.
using NumberKeyFilter = std::function<std::optional<QChar>(const FieldTyping &, QChar)>;

// The characters `pasted` puts in place of the selection (selStart,
// selLength; a length of 0 at the caret) when typed key by key through the
// filter; none when a key is dropped or the field (maxLength characters)
// cannot hold them all.
std::optional<QString> TypedPaste(const FieldTyping &field, int selStart, int selLength, int maxLength,
                                  const QString &pasted, const NumberKeyFilter &filter);

// The filter of a field of digits alone (an amount in whole units): a digit
// 0-9 goes in as it is, anything else is dropped.
std::optional<QChar> DigitKey(const FieldTyping &field, QChar c);

// Gives `field` the shared rules of a number field; with a filter, its pastes
// are typed through it (without one, pastes are left to the field).
void GuardNumberField(QLineEdit *field, NumberKeyFilter filter = {});

} // namespace platform
