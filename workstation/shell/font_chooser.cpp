/*
 * Shows a font choice with a colour box under it in one dialog and returns both. TFontColorDialog
 * embeds a QFontDialog and catches Esc and Enter from its fields, so the outer dialog closes as
 * one. m_color is the single source of the colour: SetColor, the box's selection handler and the
 * colour-sample painting all read or write it. ChooseFont runs the dialog, or a chooser put in
 * place by SetFontChooser, which is kept in a function-local static.
 */
#include "workstation/shell/font_chooser.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace workstation {

namespace {

FontChooser &chooser()
{
    // Created on first use and empty until SetFontChooser fills it; an empty std::function
    // converts to false, so ChooseFont then falls back to the dialog.
    static FontChooser c;
    return c;
}

// The sixteen basic colours, as the font dialog of the system offers them.
struct NamedColor {
    QRgb Rgb;
    const char *Name;
};
// Order here is the order of the box's entries; "Другой..." is appended after all of them, so it
// is always the last entry.
constexpr NamedColor kBasicColors[] = {
    {0x000000, "Черный"},
    {0x800000, "Бордовый"},
    {0x008000, "Зеленый"},
    {0x808000, "Оливковый"},
    {0x000080, "Темно-синий"},
    {0x800080, "Фиолетовый"},
    {0x008080, "Сине-зеленый"},
    {0x808080, "Серый"},
    {0xC0C0C0, "Серебристый"},
    {0xFF0000, "Красный"},
    {0x00FF00, "Лайм"},
    {0xFFFF00, "Желтый"},
    {0x0000FF, "Синий"},
    {0xFF00FF, "Фуксия"},
    {0x00FFFF, "Голубой"},
    {0xFFFFFF, "Белый"},
};

QIcon swatch(const QColor &c)
{
    // A 16×12 swatch with a one-pixel black frame, so white and silver still show an edge in the
    // list.
    QPixmap p(16, 12);
    p.fill(c);
    QPainter painter(&p);
    painter.setPen(Qt::black);
    // The rectangle is shrunk by one pixel because drawRect with a one-pixel pen reaches one pixel
    // past the given width and height.
    painter.drawRect(p.rect().adjusted(0, 0, -1, -1));
    return QIcon(p);
}

} // namespace

TFontColorDialog::TFontColorDialog(const QFont &font, const QColor &color, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FontColorDialog"));
    setWindowTitle(QStringLiteral("Шрифт"));
    FontBox = new QFontDialog(font, this);
    FontBox->setObjectName(QStringLiteral("FontBox"));
    // As Qt::Widget the dialog lays out as a child instead of opening a window of its own.
    FontBox->setWindowFlags(Qt::Widget);
    FontBox->setOptions(QFontDialog::NoButtons);
    FontBox->setSizeGripEnabled(false); // inside this dialog, not at its corner
    // Embedded, the font choice would still end itself as a dialog: Esc in its
    // fields would hide it alone, Enter in its lists too, and Enter in the
    // size field would press nothing. Both keys belong to this dialog,
    // wherever the focus is inside.
    FontBox->installEventFilter(this);
    // Only children present now get the filter; widgets the font choice creates later are not
    // watched.
    for (QWidget *child : FontBox->findChildren<QWidget *>())
        child->installEventFilter(this);
    // If the embedded choice still ends itself, it has hidden itself; it is shown again and the
    // outer dialog ends with the same result.
    connect(FontBox, &QDialog::finished, this, [this](int result) {
        FontBox->setVisible(true);
        done(result);
    });

    // the sample line is the one edit inside the font choice's group boxes
    for (QGroupBox *group : FontBox->findChildren<QGroupBox *>())
        if (auto *edit = group->findChild<QLineEdit *>(); edit && !Sample)
            Sample = edit;
    if (Sample)
        Sample->setObjectName(QStringLiteral("FontSample"));

    ColorBox = new QComboBox(this);
    ColorBox->setObjectName(QStringLiteral("ColorBox"));
    for (const NamedColor &c : kBasicColors)
        ColorBox->addItem(swatch(QColor(c.Rgb)), QString::fromUtf8(c.Name), QColor(c.Rgb));
    ColorBox->addItem(QStringLiteral("Другой..."));
    // Called before the signals below are connected, so this first selection runs no handler;
    // SetColor paints the sample itself.
    SetColor(color);
    connect(ColorBox, &QComboBox::activated, this, [this](int index) {
        // When "Другой..." is picked, currentIndexChanged has already run; that entry carries no
        // data, so m_color still holds the previous colour.
        if (index != ColorBox->count() - 1)
            return;
        // the last entry asks for any colour
        const QColor other = QColorDialog::getColor(m_color, this, QStringLiteral("Цвет"));
        // On cancel the previous colour is selected again, so the box never stays on "Другой...".
        SetColor(other.isValid() ? other : m_color);
    });
    connect(ColorBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant v = ColorBox->itemData(index);
        // The "Другой..." entry has no colour data and leaves m_color unchanged.
        if (v.canConvert<QColor>() && v.value<QColor>().isValid())
            m_color = v.value<QColor>();
        ColorSample();
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("buttonOk"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("buttonCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *colorRow = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Цвет:"), this);
    label->setBuddy(ColorBox);
    colorRow->addWidget(label);
    colorRow->addWidget(ColorBox, 1);
    colorRow->addStretch(2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FontBox);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

bool TFontColorDialog::eventFilter(QObject *watched, QEvent *event)
{
    // a pop-up list of the font choice keeps its own keys
    const auto *widget = qobject_cast<QWidget *>(watched);
    // Pop-up lists are separate windows, so their key presses fail this test and reach them
    // unchanged.
    if (event->type() == QEvent::KeyPress && widget && widget->window() == this) {
        const auto *k = static_cast<QKeyEvent *>(event);
        // Keypad Enter carries KeypadModifier, so it still counts as a plain key.
        const bool plain = k->modifiers() == Qt::NoModifier ||
                           (k->modifiers() == Qt::KeypadModifier && k->key() == Qt::Key_Enter);
        if (k->matches(QKeySequence::Cancel)) {
            reject();
            return true;
        }
        if (plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFontColorDialog::SetColor(const QColor &color)
{
    // An invalid colour becomes black, so Color() never returns an invalid colour.
    m_color = color.isValid() ? color : QColor(Qt::black);
    int found = -1;
    for (int i = 0; i < ColorBox->count() && found < 0; ++i) {
        const QVariant v = ColorBox->itemData(i);
        // Entries are matched by rgb() alone, which ignores alpha: a half-transparent red selects
        // the basic red entry.
        if (v.canConvert<QColor>() && v.value<QColor>().rgb() == m_color.rgb())
            found = i;
    }
    if (found < 0) {
        // a colour of its own: an entry for it before "Другой..."
        const int at = ColorBox->count() - 1;
        // The new entry goes just before "Другой...", so that entry stays last and the activated
        // handler still finds it at count() - 1.
        ColorBox->insertItem(at, swatch(m_color), m_color.name(), m_color);
        found = at;
    }
    // setCurrentIndex fires currentIndexChanged, and its handler copies the entry's stored colour,
    // which matched only by rgb(); restoring keeps the exact colour passed in.
    const QColor keep = m_color;
    ColorBox->setCurrentIndex(found);
    m_color = keep;
    ColorSample();
}

void TFontColorDialog::ColorSample()
{
    if (!Sample)
        return;
    QPalette p = Sample->palette();
    p.setColor(QPalette::Text, m_color);
    Sample->setPalette(p);
}

// Read from the embedded choice on every call; nothing is cached.
QFont TFontColorDialog::Font() const { return FontBox->currentFont(); }

bool ChooseFont(QFont &font, QColor &color, QWidget *parent)
{
    // A chooser put in place takes over completely; the dialog is not built.
    if (chooser())
        return chooser()(font, color, parent);
    TFontColorDialog d(font, color, parent);
    if (d.exec() != QDialog::Accepted)
        return false;
    font = d.Font();
    color = d.Color();
    return true;
}

FontChooser SetFontChooser(FontChooser c)
{
    // Moving out of the static leaves it to be overwritten at once with the new chooser.
    FontChooser old = std::move(chooser());
    chooser() = std::move(c);
    return old;
}

} // namespace workstation
