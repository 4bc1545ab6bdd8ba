// The number fields of the market windows as the main window opens them,
// as chief1 (a money amount to move, a currency amount to block, the swap
// orders' price bounds): a key held with Meta, Alt or Ctrl+Alt types no
// digit, as in the order dialog's fields, a paste goes in whole, as typed,
// or not at all, and the field's own commands (undo, cut, paste, a word
// back) act by the keys a keyboard gives.
#include "market/collateral/NMoney.h"
#include "market/collateral/NPosVal.h"
#include "market/collateral/Ndiv_acc.h"
#include "market/filters/NFilterSwapOrder.h"
#include "market/market_windows.h"
#include "support/keyboard.h"
#include "support/main_window_fixture.h"
#include "workstation/Ral_main.h"
#include "workstation/shell/main_shell.h"
#include "workstation/shell/tree_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace workstation;

namespace {

class NumberFieldsE2E : public testsupport::MainWindowFixture {
protected:
    void install(TRal_mn &main) override { market::Install(main); }

    static GridRow *rowWith(TreeGridModel &m, int column, const QString &text)
    {
        GridRow *found = nullptr;
        m.ForEachRow([&](GridRow *r) {
            if (!found && !r->Group && m.Text(r, column) == text)
                found = r;
        });
        return found;
    }

    // The field after "12" and the held keys, then after each paste over the
    // whole field (Ctrl+A, Ctrl+V): a blank between digit groups, thirteen
    // digits, a decimal comma, a second point (the section transfer's amount
    // takes it as it takes it typed, for its check to refuse), and a number
    // that fits; then the field's own
    // commands: after Ctrl+Z (the last paste taken back), after Ctrl+A and
    // Ctrl+X (with what the clipboard then holds), after Ctrl+V, and after
    // Ctrl+Left and "9". The keys are those a keyboard gives (under X Ctrl
    // with a letter carries a control character, Ctrl with an arrow no text).
    static QString play(QLineEdit *e)
    {
        if (!e || !e->isEnabled())
            return QStringLiteral("(no field)");
        e->setFocus();
        e->selectAll();
        testsupport::keyboardKeys(e, QStringLiteral("12"));
        const struct {
            Qt::Key key;
            const char *text;
            Qt::KeyboardModifiers mods;
        } held[] = {
            {Qt::Key_5, "5", Qt::MetaModifier},
            {Qt::Key_7, "7", Qt::MetaModifier | Qt::ShiftModifier},
            {Qt::Key_5, "5", Qt::AltModifier},
            {Qt::Key_5, "5", Qt::ControlModifier | Qt::AltModifier},
            {Qt::Key_Period, ".", Qt::MetaModifier},
            {Qt::Key(0x042E), "ю", Qt::AltModifier},
        };
        for (const auto &k : held)
            QTest::sendKeyEvent(QTest::Click, e, k.key, QString::fromUtf8(k.text), k.mods);
        QStringList seen{e->text()};
        QClipboard *clipboard = QGuiApplication::clipboard();
        for (const char *pasted : {"1 000", "1234567890123", "3,5", "3.5.5", "345"}) {
            clipboard->setText(QString::fromLatin1(pasted));
            testsupport::keyboardClick(e, Qt::Key_A, Qt::ControlModifier);
            testsupport::keyboardClick(e, Qt::Key_V, Qt::ControlModifier);
            seen << e->text();
        }
        testsupport::keyboardKeys(e, QStringLiteral("⌃z"));
        seen << e->text();
        testsupport::keyboardKeys(e, QStringLiteral("⌃a⌃x"));
        seen << e->text() + QStringLiteral("/") + clipboard->text();
        testsupport::keyboardKeys(e, QStringLiteral("⌃v"));
        seen << e->text();
        testsupport::keyboardKeys(e, QStringLiteral("⌃←9"));
        seen << e->text();
        return seen.join(QStringLiteral(" | "));
    }
};

} // namespace

TEST_F(NumberFieldsE2E, HeldKeysTypeNoDigitAndAPasteGoesInWholeOrNotAtAll)
{
    ASSERT_TRUE(startAs(QStringLiteral("chief1"), QStringLiteral("chief")));
    w->show();
    ASSERT_TRUE(waitForLoad());
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto restore = qScopeGuard([clipboard, kept = clipboard->text()] { clipboard->setText(kept); });
    QStringList seen;

    // "Денежные средства" › "Перевод...": the amount, 10 digits at most
    w->Item(QStringLiteral("N19"))->trigger();
    auto *money = qobject_cast<market::TfrmMone *>(w->Shell()->Windows.Find(QStringLiteral("frmMone")));
    ASSERT_NE(money, nullptr);
    money->PMenuPopup();
    money->PMenu->hide();
    ASSERT_TRUE(money->ActTransfer->isVisible() && money->ActTransfer->isEnabled());
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<market::TfrmInputTransferOrder *>(m);
        seen << QStringLiteral("Перевод: ") + (d ? play(d->EdSum) : QStringLiteral("(no dialog)"));
        m->close();
    });
    money->ActTransfer->trigger();

    // "Переводы между разделами" › "Перевод" from the trading section
    testsupport::answerNextModal(
        [&](QWidget *m) {
            auto *sections = qobject_cast<market::TfrmDvacc *>(m);
            GridRow *trading =
                sections ? rowWith(*sections->Rows, market::TfrmDvacc::colSection, QStringLiteral("Торги")) : nullptr;
            if (!trading) {
                seen << QStringLiteral("Перевод между разделами: (no row)");
                m->close();
                return;
            }
            sections->ElTree->setCurrentIndex(sections->Rows->IndexOf(trading));
            testsupport::answerNextModal([&](QWidget *d) {
                auto *transfer = qobject_cast<market::TCh_acc *>(d);
                seen << QStringLiteral("Перевод между разделами: ") +
                            (transfer ? play(transfer->Ed) : QStringLiteral("(no dialog)"));
                d->close();
            });
            sections->BtnTransfer->click();
            m->close();
        },
        60000);
    w->Item(QStringLiteral("N44"))->trigger();

    // "Валютные позиции" › "Корректировка ГО" of the guarantee row
    w->Item(QStringLiteral("N15"))->trigger();
    auto *positions = qobject_cast<market::TfrmPosVal *>(w->Shell()->Windows.Find(QStringLiteral("frmPosVal")));
    ASSERT_NE(positions, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowWith(*positions->Rows, 0, QStringLiteral("USDRUB_GO")); }, 10000));
    positions->ElTree->setCurrentIndex(positions->Rows->IndexOf(rowWith(*positions->Rows, 0, QStringLiteral("USDRUB_GO"))));
    ASSERT_TRUE(positions->ActChgGO->isEnabled());
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<market::TChange_go_form *>(m);
        seen << QStringLiteral("Корректировка ГО: ") + (d ? play(d->ElEdit4) : QStringLiteral("(no dialog)"));
        m->close();
    });
    positions->ActChgGO->trigger();

    // "Фильтр своп-заявок": the price bounds, 12 characters
    testsupport::answerNextModal([&](QWidget *m) {
        auto *d = qobject_cast<market::TfrmFilterSwapOrder *>(m);
        seen << QStringLiteral("Фильтр своп-заявок с: ") + (d ? play(d->MinPrice) : QStringLiteral("(no dialog)"));
        seen << QStringLiteral("Фильтр своп-заявок по: ") + (d ? play(d->MaxPrice) : QStringLiteral("(no dialog)"));
        m->close();
    });
    w->Item(QStringLiteral("N17"))->trigger();

    EXPECT_EQ(seen.join(QStringLiteral("\n")).toStdString(),
              "Перевод: 12 | 12 | 12 | 12 | 12 | 345 | 12 | /12 | 12 | 912\n"
              "Перевод между разделами: 12 | 12 | 1234567890123 | 3.5 | 3.5.5 | 345 | 3.5.5 | /3.5.5 | 3.5.5 | 3.5.95\n"
              "Корректировка ГО: 12 | 12 | 1234567890123 | 1234567890123 | 1234567890123 | 345 | 1234567890123 | "
              "/1234567890123 | 1234567890123 | 91234567890123\n"
              "Фильтр своп-заявок с: 12 | 12 | 12 | 3.5 | 3.5 | 345 | 3.5 | /3.5 | 3.5 | 3.95\n"
              "Фильтр своп-заявок по: 12 | 12 | 12 | 3.5 | 3.5 | 345 | 3.5 | /3.5 | 3.5 | 3.95");
}
