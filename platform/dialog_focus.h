#pragma once

// A dialog that the program keeps and shows again opens, every time, where it
// opened the first time: on the field its owner names, or else on its first
// input. Qt leaves a hidden window's keyboard where its last use left it, so
// without this a typed value went into whatever field the previous order or
// client ended on.

#include <functional>

class QWidget;

namespace platform {

// The first control of window's Tab chain that takes the keyboard and does
// something with it: enabled, shown, not a push or tool button, not a
// read-only text, not a tab bar or tab widget and not the scroll area around
// the inputs.
// A radio group's stop is its checked button. When the window has no such
// control, its first button; null when nothing takes the keyboard.
QWidget *FirstField(QWidget *window);

// Gives the keyboard to field when it can take it (enabled and shown in
// window), else to FirstField(window). For a window that is not yet active the
// control gets the keyboard as the window becomes active.
void FocusFirstField(QWidget *window, QWidget *field = nullptr);

// Every showing of dialog (each show() or exec() while it was hidden) gives
// the keyboard to the control field returns, or to its first input
// (FocusFirstField). A dialog whose own show handler sets the focus later
// still wins.
void OpensOnFirstField(QWidget *dialog, std::function<QWidget *()> field = {});

} // namespace platform
