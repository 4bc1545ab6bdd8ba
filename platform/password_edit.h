#pragma once

class QLineEdit;

namespace platform {

// Makes a line edit hide its text as a password field does: one "*" per
// character, whatever the widget style would draw.
void makePasswordEdit(QLineEdit *edit);

} // namespace platform
