#pragma once

// The font dialog of the table windows and their look dialog: the font with
// its text colour (the sixteen basic colours or any other), as the look
// dialog sets both at once. Tests may put a chooser of their own in place.

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>

class QComboBox;
class QFontDialog;
class QLineEdit;
class QWidget;

namespace workstation {

// "Шрифт": Qt's font choice with a colour box below it.
class TFontColorDialog : public QDialog {
    Q_OBJECT
public:
    TFontColorDialog(const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QFontDialog *FontBox; // the font choice, without buttons of its own
    QComboBox *ColorBox;  // "Цвет": the basic colours, then "Другой..."
    // The font choice's sample line ("FontSample"), written in the colour.
    QLineEdit *Sample = nullptr;

    QFont Font() const;
    QColor Color() const { return m_color; }
    // Selects the colour, adding an entry for a colour not among the basic ones.
    void SetColor(const QColor &color);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ColorSample();

    QColor m_color;
};

// Returns true when the user chose; font and color then hold the choice.
using FontChooser = std::function<bool(QFont &font, QColor &color, QWidget *parent)>;

bool ChooseFont(QFont &font, QColor &color, QWidget *parent);
// Replaces the chooser; an empty one restores the font dialog. Returns the old.
FontChooser SetFontChooser(FontChooser chooser);

} // namespace workstation
