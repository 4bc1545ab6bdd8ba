// The old register's client dialog, the shared export dialog and the import log.
#include "clients/PartClientsDlgs.h"
#include "clients/client_boxes.h"
#include "reports/RepFrame.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace clients;

// The chosen identification type decides which of the country combo and the founder's code field
// are enabled; a disabled country combo goes back to DefaultCountryIndex.
TEST(OldClientDialog, TypeDrivesCountryAndFounderCode)
{
    TPartClientsEditForm d;
    d.IdentTypeCB->addItems(OldTypeTexts());
    d.CountriesCB->addItems({QStringLiteral("Германия"), QStringLiteral("Россия")});
    d.DefaultCountryIndex = 1;
    // In add mode (false) the registration code field is hidden; edit mode shows it, locks the
    // trade code and leaves the comments editable.
    d.SetEditMode(false);
    EXPECT_FALSE(d.RegCodeEdit->isVisibleTo(&d));
    struct Case {
        int type;
        bool country, founder;
    };
    // Index 0 enables neither field, 1 and 2 only the country, 3 and 8 only the founder's code;
    // -1, nothing chosen, acts like 3.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, false}, {3, false, true}, {8, false, true}, {-1, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Moved off the default first, so a reset to index 1 by ApplyMode shows.
        d.CountriesCB->setCurrentIndex(0);
        d.IdentTypeCB->setCurrentIndex(c.type);
        d.ApplyMode();
        EXPECT_EQ(d.CountriesCB->isEnabled(), c.country);
        EXPECT_EQ(d.TrustIdentCodeEdit->isEnabled(), c.founder);
        if (!c.country) {
            EXPECT_EQ(d.CountriesCB->currentIndex(), 1); // back to 643
        }
    }
    d.SetEditMode(true);
    EXPECT_FALSE(d.TradeEdit->isEnabled());
    EXPECT_TRUE(d.CommentsEdit->isEnabled());
    EXPECT_TRUE(d.RegCodeEdit->isVisibleTo(&d));

    QStringList boxes;
    // The hook answers every box with Ok; it is cleared at the end because it holds a reference to
    // the local list.
    SetClientBoxHook([&boxes](const ClientBoxRequest &r) {
        boxes << r.text;
        return platform::BoxButton::Ok;
    });
    d.SetEditMode(false);
    d.show();
    // Spaces alone count as empty: the click shows one box and keeps the dialog open, while a
    // valid code closes it and is stored trimmed.
    d.TradeEdit->setText("   ");
    d.IdentCodeEdit->setText("77");
    d.OkButton->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Выделенные поля должны быть заполнены.")});
    d.TradeEdit->setText(" A01 ");
    d.OkButton->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.TradeEdit->text(), "A01");
    SetClientBoxHook({});
}

TEST(ExportDialog, FormatSwapsTheRememberedNames)
{
    // ExportFolders keeps one remembered name per format and is read when the dialog is built, so
    // both names are set first; switching format shows the other name and drops what was typed.
    ExportFolders().PartClientsTxtFile = "/tmp/x/clients.txt";
    ExportFolders().PartClientsDbfFile = "/tmp/x/clients.dbf";
    TPartClientsExportForm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Экспорт списка клиентов на рынке ОРЦБ"));
    EXPECT_EQ(f.FileNameEdit->text(), "/tmp/x/clients.txt");
    f.FileNameEdit->setText("/tmp/typed.txt"); // lost by switching
    f.SetFormat(2);
    EXPECT_EQ(f.FileNameEdit->text(), "/tmp/x/clients.dbf");
    f.SetFormat(1);
    EXPECT_EQ(f.FileNameEdit->text(), "/tmp/x/clients.txt");
    QString suffix;
    // Replaces the file dialog; its third argument is the suffix, "txt" for format 1, and
    // BitBtn1Click stores the chosen name for that format.
    f.SaveDialog = [&suffix](const QString &, const QString &, const QString &s) {
        suffix = s;
        return QStringLiteral("/tmp/y/chosen.txt");
    };
    f.SpeedButton1Click();
    EXPECT_EQ(suffix, "txt");
    f.BitBtn1Click();
    EXPECT_EQ(ExportFolders().PartClientsTxtFile, "/tmp/y/chosen.txt");
}

TEST(ImportLog, FirstLineFillsTheEmptyRow)
{
    // The grid starts with one empty row that the first AddLine fills; Clear goes back to that
    // single row and sets LineCount to 0.
    TPartClientsAddLogForm log;
    EXPECT_EQ(log.Grid->rowCount(), 1);
    log.AddLine("00001", "OK!");
    EXPECT_EQ(log.Grid->rowCount(), 1);
    log.AddLine("00002", "OK!");
    EXPECT_EQ(log.Grid->rowCount(), 2);
    EXPECT_EQ(log.Grid->columnWidth(0), 167);
    EXPECT_EQ(log.Grid->horizontalHeaderItem(1)->text(), QStringLiteral("Результат"));
    log.Clear();
    EXPECT_EQ(log.Grid->rowCount(), 1);
    EXPECT_EQ(log.LineCount, 0);
}
