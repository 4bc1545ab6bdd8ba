// The client XML report upload against the simulated report server: the
// lines sent, the file the exchange rebuilds, the XML test, the size limit,
// a duplicate, a refused report id, and calls that name another user's code.
#include "reports/TARVOFil_main.h"

#include "reports/e2e/common_reports_fixture.h"
#include "platform/files/uue.h"

#include <QPushButton>

using namespace reports;
using namespace rptest;

namespace {

class XmlUploadE2E : public ReportSessionE2E {
protected:
    void SetUp() override
    {
        ReportSessionE2E::SetUp();
        w = std::make_unique<TTARVOFil_mn>();
        w->OpenDialog1 = [this] { return chosen; };
    }
    void TearDown() override
    {
        w.reset();
        ReportSessionE2E::TearDown();
    }
    TTARVOFil_mn::TUpload upload(const QString &name, const QByteArray &bytes)
    {
        chosen = dir().write(name, bytes);
        boxes.clear();
        w->Button1->click();
        return w->LastUpload();
    }
    // (status, lines, content) of the stored reports, oldest first
    QList<QVector<QVariant>> reports()
    {
        auto r = sim().db().query("SELECT status, lines, content, file_name FROM xml_reports WHERE status <> 'new' "
                                  "ORDER BY report_id");
        return r.ok() ? QList<QVector<QVariant>>(r.value().begin(), r.value().end()) : QList<QVector<QVariant>>{};
    }

    std::unique_ptr<TTARVOFil_mn> w;
    QString chosen;
};

QByteArray xmlOf(int size)
{
    QByteArray b = "<?xml";
    for (int i = 0; b.size() < size; ++i)
        b += char((i * 53 + 7) & 0xFF); // every byte value, quotes and blanks included
    return b.left(size);
}

} // namespace

TEST_F(XmlUploadE2E, TheExchangeRebuildsTheFileFromTheLines)
{
    struct Case {
        int size;
        int lines;
    };
    for (const Case c : {Case{45, 2}, Case{46, 3}, Case{100, 4}, Case{450, 11}}) {
        SCOPED_TRACE(c.size);
        const QString name = QStringLiteral("doc_insiders_%1.xml").arg(c.size);
        const QByteArray bytes = xmlOf(c.size);
        ASSERT_EQ(upload(name, bytes), TTARVOFil_mn::TUpload::Sent) << errors.join("; ").toStdString();
        EXPECT_EQ(boxes, QStringList{"Отправка файла " + dir().file(name) + " успешно завершена !!!"});
        const auto stored = reports().last();
        EXPECT_EQ(stored[0].toString(), "stored");
        EXPECT_EQ(stored[1].toInt(), c.lines); // one call per line and the closing line
        EXPECT_EQ(stored[2].toByteArray(), bytes);
        EXPECT_EQ(stored[3].toString(), name); // the bare name
    }
    // the user's lines are gone once the report is stored
    auto left = sim().db().query("SELECT count(*) FROM xml_rep_lines");
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left.value()[0][0].toInt(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(XmlUploadE2E, OnlyXmlWithinTheLimitOnceIsTaken)
{
    // a byte-order mark, an empty file, lower case: not XML, nothing sent
    for (const QByteArray &bytes : {QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>"), QByteArray(),
                                    QByteArray("<?XML version=\"1.0\"?>")}) {
        EXPECT_EQ(upload("a.xml", bytes), TTARVOFil_mn::TUpload::NotXml);
        EXPECT_EQ(boxes, QStringList{"Файл " + dir().file("a.xml") + " не формата XML !!!"});
    }
    EXPECT_TRUE(reports().isEmpty());
    auto pending = sim().db().query("SELECT count(*) FROM xml_reports");
    ASSERT_TRUE(pending.ok());
    EXPECT_EQ(pending.value()[0][0].toInt(), 0); // pr_ussED was not even asked

    // as large as the limit passes, one byte more is refused
    sql("UPDATE xml_rep_users SET proxy_code = 200 WHERE login = 'trader1'");
    EXPECT_EQ(upload("limit.xml", xmlOf(201)), TTARVOFil_mn::TUpload::TooLarge);
    EXPECT_EQ(boxes, QStringList{" Превышен размер файла !!!"});
    EXPECT_EQ(upload("limit.xml", xmlOf(200)), TTARVOFil_mn::TUpload::Sent);
    // the same name and CRC again
    EXPECT_EQ(upload("limit.xml", xmlOf(200)), TTARVOFil_mn::TUpload::Duplicate);
    EXPECT_EQ(boxes, QStringList{" Внимание!!! Такой отчет уже был загружен !!!"});
    EXPECT_EQ(reports().size(), 1);

    // without the permission flag
    sql("UPDATE xml_rep_users SET flag = '-' WHERE login = 'trader1'");
    EXPECT_EQ(upload("other.xml", xmlOf(50)), TTARVOFil_mn::TUpload::TooLarge);
    // Cancel in the dialog does nothing
    chosen.clear();
    boxes.clear();
    w->Button1->click();
    EXPECT_EQ(w->LastUpload(), TTARVOFil_mn::TUpload::Cancelled);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(XmlUploadE2E, ANonPositiveReportIdIsARefusal)
{
    logOn("trader2", kTrader2Code); // the registry gives trader2 report id 0
    EXPECT_EQ(upload("doc_insiders.xml", xmlOf(60)), TTARVOFil_mn::TUpload::Refused);
    EXPECT_EQ(boxes, QStringList{"Отправка файла " + dir().file("doc_insiders.xml") + " не выполнена !!!"});
    EXPECT_TRUE(reports().isEmpty()); // nothing registered or finalised
    // the guard of the line store itself
    boxes.clear();
    EXPECT_FALSE(w->StoreFileLines(1048576, dir().file("doc_insiders.xml"), -1));
    EXPECT_EQ(boxes, QStringList{"Отправка файла " + dir().file("doc_insiders.xml") + " не выполнена !!!"});
}

TEST_F(XmlUploadE2E, AnotherUsersCodeOrReportIsRefused)
{
    ASSERT_EQ(upload("mine.xml", xmlOf(90)), TTARVOFil_mn::TUpload::Sent);
    auto id = sim().db().query("SELECT max(report_id) FROM xml_reports");
    ASSERT_TRUE(id.ok());
    const QString mine = id.value()[0][0].toString();
    // another login, another upload code, another participant, someone else's report
    EXPECT_NE(errorOf("execute procedure pr_ussED (\"trader2\")"), 0);
    EXPECT_NE(errorOf(" execute procedure ins_repxmlussED (1048577, 1, 1, \"XML\", \"x\", \"x.xml\", 1, 1, \"0\", 0) "),
              0);
    EXPECT_NE(errorOf(" execute procedure ins_repxmlussED (1048576, 2, 1, \"XML\", \"x\", \"x.xml\", 1, 1, \"0\", 0) "),
              0);
    logOn("chief1", "8F75AEAFA7ED"); // same participant, same upload code, another user
    sql("UPDATE xml_rep_users SET proxy_code = 7 WHERE login = 'chief1'");
    EXPECT_NE(errorOf(" execute procedure ins_repxmldataDE (" + mine + ", 0, \"!80``\", 0) "), 0);
    EXPECT_NE(errorOf(" execute procedure ins_repxmltblED (1048576, " + mine + ") "), 0);
    EXPECT_NE(errorOf(" execute procedure del_repxmldatusrED (7, " + mine + ") "), 0);
    EXPECT_EQ(reports().last()[2].toByteArray(), xmlOf(90)); // untouched
}

namespace {

// Counts the paintings of a widget.
class Paintings : public QObject {
public:
    explicit Paintings(QWidget *w) : QObject(w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

// The program's wait box stands, with its title and its text painted, while
// the exchange is asked, and is gone when the box that tells how the upload
// ended shows: sent, a duplicate, too large. (Before, that box stood over the
// wait box, a small window without a title.)
TEST_F(XmlUploadE2E, TheResultBoxStandsAloneAfterAWaitBoxWithItsText)
{
    w->show();
    TWtBox box(w.get());
    SetWtBox(&box);
    auto *painted = new Paintings(box.Label1);
    const auto oldHook = platform::setMessageBoxHook([&](const platform::BoxRequest &r) {
        boxes << (box.isVisible() ? "over the wait box: " : "alone: ") + r.text;
        return platform::BoxButton::Ok;
    });
    const struct {
        const char *name;
        int limit; // the user's upload limit
        QString result;
    } cases[] = {
        {"doc_insiders_wait.xml", 1048576, "Отправка файла " + dir().file("doc_insiders_wait.xml") + " успешно завершена !!!"},
        {"doc_insiders_wait.xml", 1048576, " Внимание!!! Такой отчет уже был загружен !!!"},
        {"doc_insiders_large.xml", 50, " Превышен размер файла !!!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        sql(QStringLiteral("UPDATE xml_rep_users SET proxy_code = %1 WHERE login = 'trader1'").arg(c.limit));
        painted->count = 0;
        upload(QString::fromLatin1(c.name), xmlOf(90));
        EXPECT_EQ(boxes.join(" | ").toStdString(), ("alone: " + c.result).toStdString());
        EXPECT_GT(painted->count, 0);
        EXPECT_FALSE(box.isVisible());
    }
    EXPECT_EQ(box.windowTitle(), "Подождите, идет загрузка");
    platform::setMessageBoxHook(oldHook);
    SetWtBox(nullptr);
}
