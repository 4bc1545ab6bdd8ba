// The old register against the simulated exchange: list with the type's
// text, the person and the country's name; add with the codes' messages and
// the dialog again; change of the comment only; delete one and all; import
// with its log; export.
#include "client_fixture.h"

#include "clients/PartClients.h"
#include "clients/PartClientsDlgs.h"
#include "clients/client_files.h"
#include "platform/files/dbf_writer.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace clients;

namespace {

class OldRegisterE2E : public clienttest::ClientE2E {
protected:
    void SetUp() override
    {
        ClientE2E::SetUp();
        logOn();
        hookBoxes();
        w = std::make_unique<TPartClientsForm>();
        w->FormCreate();
        // Each showing of the edit dialog adds one to shown and runs the next queued answer from
        // dialogs. With the queue empty the answer is Rejected, so a dialog the test did not plan
        // for ends the action instead of waiting for input.
        w->ExecEdit = [this](TPartClientsEditForm &d) {
            ++shown;
            if (dialogs.isEmpty())
                return int(QDialog::Rejected);
            return dialogs.takeFirst()(d);
        };
    }
    void TearDown() override
    {
        // The form is destroyed before the base fixture's teardown, which is the reverse of the
        // order SetUp builds them in.
        w.reset();
        ClientE2E::TearDown();
    }
    // Reads a grid cell's display text. An index outside the model yields an invalid QVariant and
    // so an empty string.
    QString cell(int row, int col) const { return w->Grid->model()->index(row, col).data().toString(); }

    std::unique_ptr<TPartClientsForm> w;
    QList<std::function<int(TPartClientsEditForm &)>> dialogs;
    int shown = 0;
};

} // namespace

TEST_F(OldRegisterE2E, ListAddChangeDelete)
{
    // The simulated exchange starts this register with three clients. Column 1 holds the type's
    // text, 7 the person and 8 the country's name, while column 4 is hidden.
    ASSERT_EQ(w->RowCount(), 3);
    EXPECT_EQ(cell(0, 1), QStringLiteral("Резидент"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Нерезидент (без ИНН)"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("юрид."));
    EXPECT_EQ(cell(1, 7), QStringLiteral("физич."));
    EXPECT_EQ(cell(1, 8), QStringLiteral("Германия"));
    EXPECT_EQ(w->Grid->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Страна"));
    EXPECT_TRUE(w->Grid->isColumnHidden(4));

    // an existing trade code: its message and the dialog again with the values typed
    QString again;
    // There are two queued answers. The first types the existing code A0001, so the add fails with
    // its message and the dialog comes back. The second records what that dialog kept and changes
    // only the code, to A0007.
    dialogs << [](TPartClientsEditForm &d) {
        d.TradeEdit->setText("A0001");
        d.IdentTypeCB->setCurrentIndex(1);
        // ApplyMode is called by hand after the type index changes. The check below then expects
        // the country box to be enabled.
        d.ApplyMode();
        EXPECT_TRUE(d.CountriesCB->isEnabled());
        d.CountriesCB->setCurrentIndex(d.CountriesCB->findText(QStringLiteral("Германия")));
        d.IdentCodeEdit->setText("DE-77");
        d.LegalPersonRB->setChecked(true);
        return int(QDialog::Accepted);
    } << [&again](TPartClientsEditForm &d) {
        again = d.TradeEdit->text();
        d.TradeEdit->setText("A0007");
        return int(QDialog::Accepted);
    };
    w->AddClient->trigger();
    EXPECT_EQ(again, "A0001");
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Ошибка: клиент (учредитель ДУ) с таким торговым кодом уже существует!")});
    // The four stored columns are joined with no separator, so one string compares type, country,
    // doc_mem and ident together.
    EXPECT_EQ(value("SELECT doc_type || country_i3 || doc_mem || doc_ident FROM part_clients WHERE code = 'A0007'"),
              "I2761DE-77");
    EXPECT_EQ(w->RowCount(), 4);

    // change sends the comment only; an emptied comment goes as empty
    w->Grid->setCurrentIndex(w->Grid->model()->index(1, 0));
    dialogs << [](TPartClientsEditForm &d) {
        EXPECT_EQ(d.TradeEdit->text(), "A0002");
        EXPECT_FALSE(d.TradeEdit->isEnabled());
        EXPECT_TRUE(d.NaturalPersonRB->isChecked());
        EXPECT_EQ(d.CountriesCB->currentText(), QStringLiteral("Германия"));
        d.CommentsEdit->clear();
        return int(QDialog::Accepted);
    };
    w->EditClient->trigger();
    // coalesce turns NULL into '<null>', so an empty result shows that the cleared comment was
    // stored as an empty string, not as NULL.
    EXPECT_EQ(value("SELECT coalesce(comments, '<null>') FROM part_clients WHERE code = 'A0002'"), "");
    EXPECT_EQ(RowText(w->CurrentClient(), 0).trimmed(), "A0002");

    boxes.clear();
    w->DelClient->trigger();
    // A single confirmation is asked, and the list falls from 4 rows to 3.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Confirm: Удалить клиента с торговым кодом \"A0002\" ?")});
    EXPECT_EQ(w->RowCount(), 3);
    w->DelAllClients->trigger();
    EXPECT_EQ(w->RowCount(), 0);
    // One part_clients row with part_id 2 remains after delete-all.
    EXPECT_EQ(value("SELECT count(*) FROM part_clients WHERE part_id = 2"), "1");
    // With no rows, each listed action that needs a chosen client is disabled, while add and
    // import stay enabled.
    for (QAction *a : {w->EditClient, w->DelClient, w->DelAllClients, w->Export, w->SearchAction})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(w->AddClient->isEnabled() && w->Import->isEnabled());
}

TEST_F(OldRegisterE2E, ImportWithItsLogAndExport)
{
    const QString path = dir().file("old.dbf");
    // The four records are a new code, the existing A0001, an empty code and a record whose last
    // field is 5. The empty-code record leaves no line in the log, so the log has three lines.
    ASSERT_TRUE(reportfiles::WriteDbf(path, OldDbfFields(),
                                      {{"A0100", "A", "7701000100", "", "", "", "", "1"},
                                       {"A0001", "A", "7701000101", "", "", "", "", "1"},
                                       {"", "A", "7701000102", "", "", "", "", "1"},
                                       {"A0103", "A", "7701000103", "", "", "", "", "5"}},
                                      reportfiles::DbfVersion::DBase3)
                    .ok());
    QVector<LogLine> lines;
    // These hooks stand in for the file picker and the log window: the picker returns path, and
    // the log's lines are copied rather than shown.
    w->OpenDialog = [path] { return path; };
    w->ShowLog = [&lines](TPartClientsAddLogForm &log) { lines = log.Lines(); };
    w->Import->trigger();
    EXPECT_EQ(lines, (QVector<LogLine>{
                         {"A0100", "OK!"},
                         {"A0001", QStringLiteral("Ошибка: клиент (учредитель ДУ) с таким торговым кодом уже существует!")},
                         {"A0103", QStringLiteral("Ошибка: недопустимое значение поля \"Лицо\"!")}}));
    EXPECT_EQ(value("SELECT country_i3 FROM part_clients WHERE code = 'A0100'"), "643");
    // Only A0100 is added, so the list goes from 3 rows to 3 + 1 = 4.
    EXPECT_EQ(w->RowCount(), 4);

    w->ExecExport = [this](TPartClientsExportForm &f) {
        // The answer picks format 2 and a file under exp/, which the test then reads back as a DBF
        // table.
        f.SetFormat(2);
        f.FileNameEdit->setText(dir().file("exp/old.dbf"));
        return int(QDialog::Accepted);
    };
    w->Export->trigger();
    auto t = ReadDbf(dir().file("exp/old.dbf"));
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t.value().records.size(), 4);
    // Row 1 is A0002, the natural person, exported with doc_type N and doc_mem 0.
    EXPECT_EQ(t.value().records[1].value("doc_type"), "N");
    EXPECT_EQ(t.value().records[1].value("doc_mem"), "0");
}

// The old register's import reads a table of more than a million records to
// its end as well.
TEST_F(OldRegisterE2E, EveryRecordOfATableOverAMillionRecordsIsImported)
{
    const QString path = dir().file("long.dbf");
    ASSERT_TRUE(reportfiles::WriteDbf(path, OldDbfFields(),
                                      {{"A0100", "A", "7701000100", "", "", "", "", "1"},
                                       {"A0101", "A", "7701000101", "", "", "", "", "1"}},
                                      reportfiles::DbfVersion::DBase3)
                    .ok());
    // The two written records plus the empty ones between them make over a million records. The
    // count 3 + 2 = 5 shows that the import reached the last record.
    clienttest::StretchDbf(path, 1000000); // the records between are empty: skipped without a trace
    QVector<LogLine> lines;
    w->OpenDialog = [path] { return path; };
    w->ShowLog = [&lines](TPartClientsAddLogForm &log) { lines = log.Lines(); };
    w->Import->trigger();
    // A stop partway through would show a box, so none is expected here.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(lines, (QVector<LogLine>{{"A0100", "OK!"}, {"A0101", "OK!"}}));
    EXPECT_EQ(w->RowCount(), 5);
}
