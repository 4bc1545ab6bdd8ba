#include "workstation/shell/font_chooser.h"

#include <QFontDialog>

namespace workstation {

namespace {

FontChooser &chooser()
{
    static FontChooser c;
    return c;
}

} // namespace

bool ChooseFont(QFont &font, QColor &color, QWidget *parent)
{
    if (chooser())
        return chooser()(font, color, parent);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    if (ok)
        font = chosen;
    return ok;
}

FontChooser SetFontChooser(FontChooser c)
{
    FontChooser old = std::move(chooser());
    chooser() = std::move(c);
    return old;
}

} // namespace workstation
