#include "clients/PartClientsEdit2015.h"

#include "clients/client_boxes.h"
#include "platform/dialog_focus.h"
#include "reports/tab_order.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QStyle>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace clients {

namespace {

// The scroll area of the inputs asks for the whole of them (a plain one asks
// for a few hundred pixels at most, and the card opened with its inputs cut).
class CardScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const int f = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

} // namespace

TPartClientsEditForm2015::TPartClientsEditForm2015(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PartClientsEditForm2015"));
    auto *top = new QVBoxLayout(this);
    // the inputs scroll when the screen is lower than the card; the buttons
    // below them stay in view
    auto *scroll = new CardScroll(this);
    scroll->setObjectName(QStringLiteral("CardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inputs = new QWidget(scroll);
    inputs->setObjectName(QStringLiteral("CardInputs"));
    auto *areas = new QHBoxLayout(inputs);
    areas->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inputs);
    top->addWidget(scroll, 1);
    auto *client = new QGroupBox(QStringLiteral("Клиенты "), inputs);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *clientForm = new QFormLayout(client);
    auto *kinds = new QHBoxLayout;
    NaturalPersonCB = new QCheckBox(QStringLiteral("физическое"), client);
    NaturalPersonCB->setObjectName(QStringLiteral("NaturalPersonCB"));
    LegalPersonCB = new QCheckBox(QStringLiteral("юридическое"), client);
    LegalPersonCB->setObjectName(QStringLiteral("LegalPersonCB"));
    kinds->addWidget(NaturalPersonCB);
    kinds->addWidget(LegalPersonCB);
    clientForm->addRow(kinds);
    connect(NaturalPersonCB, &QCheckBox::clicked, this, [this] {
        Model.NaturalPersonCBClick();
        Refresh();
    });
    connect(LegalPersonCB, &QCheckBox::clicked, this, [this] {
        Model.LegalPersonCBClick();
        Refresh();
    });
    auto *right = new QVBoxLayout;
    areas->addWidget(client);
    areas->addLayout(right);
    // the inputs, each in its box or area
    QHash<QString, QFormLayout *> forms;
    for (const CardModel::Input &in : CardModel::Inputs()) {
        QWidget *parentWidget = client;
        QFormLayout *form = clientForm;
        if (!in.parent.isEmpty()) {
            parentWidget = Inputs.value(in.parent);
            form = forms.value(in.parent);
        }
        QWidget *w = build(in, parentWidget);
        Inputs.insert(in.name, w);
        if (in.kind == CardModel::Kind::Box) {
            auto *f = new QFormLayout(w);
            forms.insert(in.name, f);
            if (in.parent.isEmpty() && (in.name == QLatin1String("ElGB_trustee") || in.name == QLatin1String("ElGB_broker"))) {
                right->addWidget(w);
                continue;
            }
            form->addRow(w);
        } else if (in.name == QLatin1String("CB_ResAdd")) {
            Label_ResAdd = new QLabel(in.caption, client);
            Label_ResAdd->setObjectName(QStringLiteral("Label_ResAdd"));
            form->addRow(Label_ResAdd, w);
            ElDT_Aggr = new QDateTimeEdit(client);
            ElDT_Aggr->setObjectName(QStringLiteral("ElDT_Aggr"));
            ElDT_Aggr->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            ElDT_Aggr->setCalendarPopup(true);
            // A client registered without a basis date (an imported one)
            // shows none: the picker's first date stands for it, blank.
            ElDT_Aggr->setSpecialValueText(QStringLiteral(" "));
            ElDT_Aggr->installEventFilter(this);
            connect(ElDT_Aggr, &QDateTimeEdit::editingFinished, this, &TPartClientsEditForm2015::ElDT_AggrExit);
            form->addRow(QStringLiteral("Дата:"), ElDT_Aggr);
        } else {
            form->addRow(in.caption, w);
        }
    }
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(card_text::CaptionAdd, this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    BitBtnDel = new QPushButton(QStringLiteral("Удалить"), this);
    BitBtnDel->setObjectName(QStringLiteral("BitBtnDel"));
    BitBtnDel->hide();
    BitBtnDel->setEnabled(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtnDel, &QPushButton::clicked, this, [this] { done(Abort); });
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtnDel);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    // Tab goes through the card as it shows (the right column's boxes after
    // the client's area, "Удалить" before "Отмена")
    reports::TabOrderFollowsLayout(this);
    Refresh();
    fitScreen();
}

void TPartClientsEditForm2015::fitScreen()
{
    // the whole card when the screen has room for it, else as much as it has:
    // the inputs scroll in the direction that does not fit, and the other
    // keeps room for that scroll bar
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size() - QSize(24, 48); // the window's frame and title
    QSize size = sizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (size.height() > room.height())
        size.rwidth() += bar;
    if (size.width() > room.width())
        size.rheight() += bar;
    resize(size.boundedTo(room).expandedTo(minimumSizeHint()));
}

QWidget *TPartClientsEditForm2015::build(const CardModel::Input &in, QWidget *parent)
{
    QWidget *w = nullptr;
    switch (in.kind) {
    case CardModel::Kind::Text: {
        auto *e = new QLineEdit(parent);
        e->setMaxLength(in.maxLength);
        connect(e, &QLineEdit::textEdited, this, [this, e, name = in.name](const QString &t) {
            if (name == QLatin1String("cl_code")) {
                const QString refused = Model.cl_codeChange(t);
                if (!refused.isEmpty()) {
                    ErrorBox(refused, this);
                    setResult(0);
                }
            } else {
                Model.setText(name, t);
            }
            if (e->text() != Model.text(name))
                Refresh();
        });
        w = e;
        break;
    }
    case CardModel::Kind::List: {
        auto *c = new QComboBox(parent);
        connect(c, &QComboBox::activated, this, [this, name = in.name](int i) {
            Model.ListChanged(name, i);
            Refresh();
        });
        w = c;
        break;
    }
    case CardModel::Kind::Box: {
        auto *g = new QGroupBox(in.caption, parent);
        g->setCheckable(true);
        connect(g, &QGroupBox::clicked, this, [this, name = in.name](bool on) {
            Model.BoxClicked(name, on);
            Refresh();
        });
        w = g;
        break;
    }
    }
    w->setObjectName(in.name);
    return w;
}

void TPartClientsEditForm2015::Refresh()
{
    for (const CardModel::Input &in : CardModel::Inputs()) {
        QWidget *w = Inputs.value(in.name);
        const QSignalBlocker block(w);
        switch (in.kind) {
        case CardModel::Kind::Text: {
            auto *e = static_cast<QLineEdit *>(w);
            if (e->text() != Model.text(in.name))
                e->setText(Model.text(in.name));
            // a text that cannot be changed is read-only; inside an unticked
            // box it is greyed as well, and the country code always is
            e->setReadOnly(!Model.Enabled(in.name));
            e->setEnabled(Model.InTickedBoxes(in.name) && in.name != QLatin1String("Country_i3"));
            break;
        }
        case CardModel::Kind::List: {
            auto *c = static_cast<QComboBox *>(w);
            const QStringList items = Model.items(in.name);
            QStringList shown;
            for (int i = 0; i < c->count(); ++i)
                shown << c->itemText(i);
            if (shown != items) {
                c->clear();
                c->addItems(items);
            }
            c->setCurrentIndex(Model.list(in.name));
            c->setEnabled(Model.Enabled(in.name));
            break;
        }
        case CardModel::Kind::Box: {
            auto *g = static_cast<QGroupBox *>(w);
            g->setChecked(Model.box(in.name));
            g->setEnabled(Model.Enabled(in.name));
            break;
        }
        }
    }
    NaturalPersonCB->setChecked(Model.NaturalPerson);
    LegalPersonCB->setChecked(Model.LegalPerson);
    NaturalPersonCB->setEnabled(!Model.FViewMode);
    LegalPersonCB->setEnabled(!Model.FViewMode);
    {
        const QSignalBlocker block(ElDT_Aggr);
        ElDT_Aggr->setDateTime(Model.BasisDate.isValid() ? Model.BasisDate : ElDT_Aggr->minimumDateTime());
        ElDT_Aggr->setEnabled(!Model.FViewMode);
    }
    BitBtn1->setText(Model.OkCaption);
    BitBtn1->setVisible(Model.OkVisible);
    BitBtn1->setEnabled(Model.OkEnabled);
}

QDateTime TPartClientsEditForm2015::shownBasisDate() const
{
    const QDateTime shown = ElDT_Aggr->dateTime();
    return shown == ElDT_Aggr->minimumDateTime() ? QDateTime() : shown;
}

bool TPartClientsEditForm2015::basisDateRefused()
{
    const QString refused = Model.ElDT_AggrChange(shownBasisDate(), QDateTime::currentDateTime());
    if (refused.isEmpty())
        return false;
    // the date shown is the one kept before the box takes the keyboard:
    // the picker, left for the box, checks what it shows again
    Refresh();
    ErrorBox(refused, this, /*cancelButton=*/true);
    return true;
}

bool TPartClientsEditForm2015::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ElDT_Aggr) {
        // the picker's own handling of the event ends its editing right after
        if (event->type() == QEvent::FocusOut)
            m_basisLeft = static_cast<QFocusEvent *>(event)->reason();
        else if (event->type() == QEvent::FocusIn)
            m_basisLeft.reset();
    }
    return QDialog::eventFilter(watched, event);
}

void TPartClientsEditForm2015::ElDT_AggrExit()
{
    const std::optional<Qt::FocusReason> left = std::exchange(m_basisLeft, std::nullopt);
    // A card on its way out (Esc, "Отмена", its window closed) checks
    // nothing: the date it was cancelled with goes nowhere.
    if (!isVisible())
        return;
    if (!left) {
        // Enter in the date: it presses OK where OK takes it, and OK checks
        // the date (done); else the Enter ends the date here.
        if (BitBtn1->isVisible() && BitBtn1->isEnabled() && BitBtn1->isDefault())
            return;
    } else if (*left == Qt::PopupFocusReason || *left == Qt::ActiveWindowFocusReason) {
        return; // its calendar or another window has the keyboard for a while
    } else if (*left == Qt::MouseFocusReason) {
        // a click on a button that closes the card: OK checks the date, and
        // "Отмена" and "Удалить" send none
        QWidget *to = QApplication::focusWidget();
        if (to == BitBtn1 || to == CancelBtn || to == BitBtnDel)
            return;
    }
    basisDateRefused();
}

void TPartClientsEditForm2015::showEvent(QShowEvent *e)
{
    Model.FormShow();
    Refresh();
    // sized to its inputs as they are now (the country list is filled after
    // the card is made), before it is centred
    if (!e->spontaneous())
        fitScreen();
    QDialog::showEvent(e);
    // each use opens on its own field, not where the last one left the keyboard
    if (!e->spontaneous())
        platform::FocusFirstField(this, OpeningField());
}

QWidget *TPartClientsEditForm2015::OpeningField() const
{
    // a removal opens on its basis
    if (BitBtnDel->isEnabled())
        return Inputs.value(QStringLiteral("CB_ResAdd"));
    // a change, whose trade code stays, on the field after it
    if (Model.FEditMode && !Model.FViewMode)
        return Inputs.value(QStringLiteral("CBcl_doc"));
    return Inputs.value(QStringLiteral("cl_code"));
}

void TPartClientsEditForm2015::done(int r)
{
    if (r == QDialog::Accepted) {
        // a basis date after now is set back and told; the card stays open
        // with the keyboard in the date, and the next OK keeps what it shows
        if (basisDateRefused()) {
            ElDT_Aggr->setFocus(Qt::OtherFocusReason);
            ElDT_Aggr->setSelectedSection(ElDT_Aggr->sectionAt(0));
            return;
        }
        const QString refused = Model.FormCloseOk();
        Refresh();
        if (!refused.isEmpty()) {
            ErrorBox(refused, this);
            return;
        }
    } else if (r == Abort) {
        // a removal sends no basis date: the date stays as it is shown, for
        // the card shown again when the removal is not confirmed
        Model.BasisDate = shownBasisDate();
    }
    QDialog::done(r);
}

} // namespace clients
