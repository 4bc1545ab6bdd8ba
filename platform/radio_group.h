#pragma once

// A titled group of radio buttons with an item index, as the windows use
// them. clicked() reports only the user's own choice: setting the index
// from code (SetItemIndex) emits nothing, so that filling a dialog from its
// record does not run the handlers that follow a trader's click. Where a
// filling step must have the click's effect too, the dialog calls that
// handler itself, right after it sets the index.
//
// By keys the group is one stop: Tab lands on the checked button (on the
// first one while none is checked), and an arrow chooses the next button and
// reports it once, as a click does.

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

namespace platform {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString &name, const QString &title, const QStringList &items, QWidget *parent = nullptr)
        : QGroupBox(title, parent), m_group(new QButtonGroup(this))
    {
        setObjectName(name);
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(6, 2, 6, 2);
        lay->setSpacing(0);
        for (int i = 0; i < items.size(); ++i) {
            auto *b = new QRadioButton(items[i], this);
            b->setObjectName(name + QString::number(i));
            m_group->addButton(b, i);
            lay->addWidget(b);
            b->installEventFilter(this);
            connect(b, &QAbstractButton::toggled, this, &RadioGroup::UpdateTabStop);
        }
        UpdateTabStop();
        connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
            if (m_arrowKey)
                m_arrowChoice = id;
            else
                emit clicked(id);
        });
    }
    int ItemIndex() const { return m_group->checkedId(); }
    void SetItemIndex(int i)
    {
        if (auto *b = m_group->button(i))
            b->setChecked(true);
        UpdateTabStop();
    }
    QAbstractButton *Button(int i) const { return m_group->button(i); }
    // Lays the buttons side by side, in one row, rather than one under another.
    void SetSideBySide()
    {
        if (auto *row = qobject_cast<QBoxLayout *>(layout())) {
            row->setDirection(QBoxLayout::LeftToRight);
            row->setSpacing(-1); // the style's gap between the buttons
        }
    }
    void SetItemText(int i, const QString &text)
    {
        if (auto *b = m_group->button(i))
            b->setText(text);
    }

signals:
    // The user chose an item.
    void clicked(int index);

protected:
    // An arrow key on a button chooses the next button of the group (Down
    // and Right) or the one before (Up and Left), in the group's order
    // whatever its columns, and moves the focus to it. The choice is reported
    // once the key is done, so that the focus a handler gives (to the field
    // the choice opens) stays where it put it, as after a click with the
    // mouse. It does not wait for the window to have the keyboard.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QGroupBox::eventFilter(watched, event);
        int step = 0;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: step = -1; break;
        case Qt::Key_Down:
        case Qt::Key_Right: step = 1; break;
        default: return QGroupBox::eventFilter(watched, event);
        }
        auto *from = qobject_cast<QAbstractButton *>(watched);
        const auto buttons = m_group->buttons();
        QAbstractButton *to = nullptr;
        for (int i = int(buttons.indexOf(from)) + step; from && i >= 0 && i < buttons.size(); i += step) {
            if (buttons[i]->isEnabled() && buttons[i]->isVisibleTo(this)) {
                to = buttons[i];
                break;
            }
        }
        if (!to)
            return true; // the first or the last button: nothing further
        m_arrowKey = true;
        m_arrowChoice = -1;
        to->click();
        to->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        m_arrowKey = false;
        if (m_arrowChoice >= 0)
            emit clicked(m_arrowChoice);
        return true;
    }

private:
    // Only the checked button (the first while none is) is a Tab stop; the
    // others still take the focus by a click or an arrow.
    void UpdateTabStop()
    {
        QAbstractButton *stop = m_group->checkedButton();
        const auto buttons = m_group->buttons();
        if (!stop && !buttons.isEmpty())
            stop = buttons.first();
        for (QAbstractButton *b : buttons)
            b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QButtonGroup *m_group;
    bool m_arrowKey = false; // an arrow key is being handled
    int m_arrowChoice = -1;  // the item it chose
};

} // namespace platform
