/*
 * The swap orders filter dialog, plus the key rule of its two price edits. A sale frame and a buy
 * frame both work over the one session instrument filter, each under its own window code. On
 * "Установить", FormClose merges the buy frame's bits into the sale frame's filter and stores it,
 * then checks the prices. Typed keys pass through eventFilter and pasted text through
 * GuardNumberField, and both obey PriceKeyPress.
 */
#include "market/filters/NFilterSwapOrder.h"

#include "market/filters/kwFilterFrame.h"
#include "platform/dialog_buttons.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/number_field_keys.h"
#include "workstation/GlobalData.h"
#include "workstation/shell/session_settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace market {

using namespace workstation;

namespace {

constexpr int SaleCode = fbSwapSell;
constexpr int BuyCode = fbSwapBuy;
const std::set<int> kLeftOutTypes = {1, 2, 3, 4, 5};

bool isSeparatorKey(QChar c)
{
    // The Latin comma, point and angle brackets, plus four Cyrillic letters, all count as a
    // decimal separator.
    static const QString keys = QStringLiteral(",.<>БЮбю");
    return keys.contains(c);
}

} // namespace

std::optional<QChar> PriceKeyPress(const QString &text, int caret, bool hasSelection, QChar key)
{
    // Backspace passes before any other rule, so a full field can still be shortened.
    if (key == QChar(8))
        return key;
    const int point = int(text.indexOf(QLatin1Char('.')));
    // A separator becomes "." while the text has no point, and is dropped once it has one. For
    // example, "12" plus "," gives "12.", while "12.5" plus "," gives nothing.
    if (isSeparatorKey(key)) {
        if (point >= 0)
            return std::nullopt;
        return QChar(QLatin1Char('.'));
    }
    // Only ASCII digits pass. isDigit also accepts decimal digits of other scripts, and the upper
    // bound then drops those.
    if (!key.isDigit() || key.unicode() > '9')
        return std::nullopt;
    // Without a point, the text is held to ten characters: with "1234567890" in the field, the
    // next digit is dropped.
    if (point < 0)
        return text.size() > 9 ? std::nullopt : std::optional<QChar>(key);
    // With a point, a digit typed after it is dropped once two decimals exist or the text is
    // longer than nine. For example, "3.14" with the caret at the end refuses "1". A selection
    // lifts this check, since the digit replaces the selected text.
    if (!hasSelection && caret > point && (text.size() - point - 1 >= 2 || text.size() > 9))
        return std::nullopt;
    return key;
}

TfrmFilterSwapOrder::TfrmFilterSwapOrder(FilterRecords &filters, QWidget *parent) : QDialog(parent), m_filters(filters)
{
    setObjectName(QStringLiteral("frmFilterSwapOrder"));
    setWindowTitle(QStringLiteral("Фильтр своп-заявок"));
    setModal(true);

    auto *buy = new QGroupBox(QStringLiteral("Покупка"), this);
    buy->setObjectName(QStringLiteral("GBBuy"));
    FilterFrameBuy = new TFilterFrame(buy);
    FilterFrameBuy->setObjectName(QStringLiteral("FilterFrameBuy"));
    FilterFrameBuy->setMinimumHeight(300);
    (new QVBoxLayout(buy))->addWidget(FilterFrameBuy);
    auto *sale = new QGroupBox(QStringLiteral("Продажа"), this);
    sale->setObjectName(QStringLiteral("GBSale"));
    FilterFrameSale = new TFilterFrame(sale);
    FilterFrameSale->setObjectName(QStringLiteral("FilterFrameSale"));
    FilterFrameSale->setMinimumHeight(300);
    (new QVBoxLayout(sale))->addWidget(FilterFrameSale);

    GBox = new QGroupBox(QStringLiteral("Показать"), this);
    GBox->setObjectName(QStringLiteral("GBox"));
    CBOwn = new QCheckBox(QStringLiteral("Свои"), GBox);
    CBOwn->setObjectName(QStringLiteral("CBOwn"));
    CBOwnDealer = new QCheckBox(QStringLiteral("Дилера"), GBox);
    CBOwnDealer->setObjectName(QStringLiteral("CBOwnDealer"));
    CBOther = new QCheckBox(QStringLiteral("Других дилеров"), GBox);
    CBOther->setObjectName(QStringLiteral("CBOther"));
    auto *show = new QHBoxLayout(GBox);
    show->addWidget(CBOwn);
    show->addWidget(CBOwnDealer);
    show->addWidget(CBOther);

    GBPrice = new QGroupBox(QStringLiteral("Интервал цен на продажу"), this);
    GBPrice->setObjectName(QStringLiteral("GBPrice"));
    MinPrice = new QLineEdit(GBPrice);
    MinPrice->setObjectName(QStringLiteral("MinPrice"));
    MaxPrice = new QLineEdit(GBPrice);
    MaxPrice->setObjectName(QStringLiteral("MaxPrice"));
    auto *prices = new QHBoxLayout(GBPrice);
    prices->addWidget(new QLabel(QStringLiteral("с"), GBPrice));
    prices->addWidget(MinPrice);
    prices->addWidget(new QLabel(QStringLiteral("по"), GBPrice));
    prices->addWidget(MaxPrice);
    prices->addStretch();
    // Both edits take up to twelve characters. Their key presses reach this dialog's eventFilter
    // before the edit sees them.
    for (QLineEdit *e : {MinPrice, MaxPrice}) {
        e->setMaxLength(12);
        e->setFixedWidth(110);
        e->installEventFilter(this);
        // a paste is typed through the filter, whole or not at all
        platform::GuardNumberField(e, [](const platform::FieldTyping &at, QChar c) {
            return PriceKeyPress(at.Text, at.Caret, at.Selection, c);
        });
    }

    auto *buttons = platform::DialogButtonRow(this, QStringLiteral("Установить"), QStringLiteral("Отмена"), OKBtn, CancelBtn);

    auto *frames = new QHBoxLayout;
    frames->addWidget(sale);
    frames->addWidget(buy);
    auto *lower = new QHBoxLayout;
    lower->addWidget(GBox);
    lower->addWidget(GBPrice);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(frames, 1);
    outer->addLayout(lower);
    outer->addLayout(buttons);
    adjustSize();
    setFixedSize(sizeHint());

    // OK closes the dialog only when FormClose returns true. A refused price keeps the dialog open
    // with focus on that field.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (FormClose())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // like the other filter dialogs: Enter in the trees or the price fields
    // sets nothing, only "Установить" does
    platform::NoDefaultButtons(this);
}

void TfrmFilterSwapOrder::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmFilterSwapOrder::FormShow()
{
    // Both frames are set up from the one session filter, each under its own code. FormClose later
    // merges the buy frame's bits into the sale frame's filter.
    FilterFrameSale->Setup(&WsSession.IssFilter, SaleCode, kLeftOutTypes);
    FilterFrameBuy->Setup(&WsSession.IssFilter, BuyCode, kLeftOutTypes);
    CBOwn->setChecked(m_filters.SwapShowOwn());
    CBOwnDealer->setChecked(m_filters.SwapShowFirm());
    CBOther->setChecked(m_filters.SwapShowOthers());
    // the edits take "." as the decimal point whatever the process format says
    const auto bound = [](double v) {
        // A bound of 0 or less shows as an empty field, which readBound reads back as 0. Under a
        // format with "," as separator, 12.5 shows as "12.5".
        return v > 0 ? platform::floatToStr(v).replace(platform::formatSettings().decimalSeparator, QLatin1Char('.'))
                     : QString();
    };
    MinPrice->setText(bound(m_filters.SwapMinPrice()));
    MaxPrice->setText(bound(m_filters.SwapMaxPrice()));
}

std::optional<double> TfrmFilterSwapOrder::readBound(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    double v = 0;
    if (!platform::tryStrToFloat(t, &v))
        return std::nullopt;
    // A readable value of 0 or below becomes 0, so "-5" gives 0 and "abc" gives nothing.
    return v > 0 ? v : 0.0;
}

bool TfrmFilterSwapOrder::FormClose()
{
    // the buy leg's choice joins the sale leg's filter, which then carries both
    const TIssueBuf *table = IssueTable();
    // Only issues in the issue table are merged. With no table, the sale frame's filter is stored
    // as it stands.
    for (int i = 0; table && i < table->Count(); ++i) {
        const int32_t id = (*table)[i].IssueId;
        // For each issue, the buy code bit in the sale frame's filter takes the buy frame's bit.
        // That way the one filter stored below carries both legs.
        FilterFrameSale->IssFilter.SetBit(id, BuyCode, FilterFrameBuy->IssFilter.GetBit(id, BuyCode));
    }
    WsSession.IssFilter.Assign(FilterFrameSale->IssFilter);
    m_filters.SetSwapShowOwn(CBOwn->isChecked());
    m_filters.SetSwapShowFirm(CBOwnDealer->isChecked());
    m_filters.SetSwapShowOthers(CBOther->isChecked());

    const std::optional<double> low = readBound(MinPrice->text());
    if (!low) {
        platform::showWarning(QStringLiteral("Минимальная цена определена неверно!"), this);
        MinPrice->setFocus();
        return false;
    }
    const std::optional<double> high = readBound(MaxPrice->text());
    if (!high) {
        platform::showWarning(QStringLiteral("Максимальная цена определена неверно!"), this);
        MaxPrice->setFocus();
        return false;
    }
    // A bound of 0 means none, so the order of the two is checked only when both are set. A
    // minimum of 10 with a maximum of 5 is refused; a minimum of 10 with an empty maximum passes.
    if (*low > 0 && *high > 0 && *high < *low) {
        platform::showWarning(QStringLiteral("Максимальная цена меньше минимальной!"), this);
        MaxPrice->setFocus();
        return false;
    }
    m_filters.SetSwapMinPrice(*low);
    m_filters.SetSwapMaxPrice(*high);
    return true;
}

bool TfrmFilterSwapOrder::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit || (edit != MinPrice && edit != MaxPrice) || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    // keys without a character (arrows, Delete, Tab) work as usual; a key
    // held with Ctrl, Alt or Meta is a command, never a character of the field
    if (const std::optional<bool> command = platform::NumberFieldCommand(*key))
        return !*command || QDialog::eventFilter(watched, event);
    // Text of more than one character, and control characters other than backspace, bypass
    // PriceKeyPress entirely.
    if (typed.size() != 1 || (typed[0].unicode() < 32 && typed[0] != QChar(8)))
        return QDialog::eventFilter(watched, event);
    const std::optional<QChar> out = PriceKeyPress(edit->text(), edit->cursorPosition(), edit->hasSelectedText(), typed[0]);
    if (!out)
        return true;
    // A key that passes unchanged is left to the edit. A changed key, meaning a separator turned
    // into ".", is inserted here and the original key is swallowed, so typing "," into "7" gives
    // "7.".
    if (*out == typed[0])
        return QDialog::eventFilter(watched, event);
    edit->insert(QString(*out));
    return true;
}

} // namespace market
