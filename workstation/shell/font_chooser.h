#pragma once

// The font dialog of the table windows and their look dialog. The system's
// font dialog also picks the text colour; Qt's does not, so the colour is
// passed through unchanged unless a chooser of our own sets it. Tests put a
// chooser of their own in place.

#include <QColor>
#include <QFont>

#include <functional>

class QWidget;

namespace workstation {

// Returns true when the user chose; font and color then hold the choice.
using FontChooser = std::function<bool(QFont &font, QColor &color, QWidget *parent)>;

bool ChooseFont(QFont &font, QColor &color, QWidget *parent);
// Replaces the chooser; an empty one restores the font dialog. Returns the old.
FontChooser SetFontChooser(FontChooser chooser);

} // namespace workstation
