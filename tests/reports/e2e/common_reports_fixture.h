#pragma once

// A report session on the simulated report server without the main window:
// trader1 (participant 1) logged in with v1_user_on on a connection that is
// the default of every query, the session values set as the log-on sets
// them, and message boxes collected instead of shown.
#include "link/common/ConfigDef.h"
#include "link/sqlrelay/DODQuery.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/report/report_engine.h"
#include "reports/RepFrame.h"
#include "reports/RptSession.h"
#include "sim/sim_db.h"
#include "support/dbf_bytes.h"
#include "support/golden.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <QFile>

namespace rptest {

inline const QString kTrader1Code = QStringLiteral("FD3C6E892D67");
inline const QString kTrader2Code = QStringLiteral("E49EEE604181");
inline const QString kTrader3Code = QStringLiteral("64618568D6EF");

class ReportSessionE2E : public testsupport::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        saved = platform::formatSettings();
        reports::ClearSession();
        logOn(QStringLiteral("trader1"), kTrader1Code);
        reports::RptSession.SessionDate = QDate(2013, 1, 15);
        reports::RptSession.RptSectors = {{2, QStringLiteral("Фондовый рынок"), 1},
                                          {18, QStringLiteral("Валютный рынок"), 2},
                                          {3, QStringLiteral("Срочный рынок"), 3},
                                          {27, QStringLiteral("Валютная секция ДОРН"), 2}};
        reports::SetReportFormats();
        // the program's error boxes (captioned "Ошибка") are kept apart as well
        oldHook = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            (r.caption == platform::captionError() ? errors : boxes) << r.text;
            return platform::BoxButton::Ok;
        });
    }
    void TearDown() override
    {
        platform::setMessageBoxHook(oldHook);
        xlink::setDefaultConnection(nullptr);
        conn.reset();
        reports::ClearSession();
        platform::formatSettings() = saved;
        SimFixture::TearDown();
    }
    // A fresh connection logged in as the user; it becomes the default one.
    void logOn(const QString &login, const QString &digest)
    {
        xlink::setDefaultConnection(nullptr);
        conn = std::make_unique<xlink::TZAQConnection>();
        conn->Address = QStringLiteral("127.0.0.2");
        conn->Port = sim().port(sim::SimCore::Service::Report);
        conn->TimeOut = 5000;
        conn->SetActive(true);
        xlink::TZAQQuery q;
        q.SetDODConnection(conn.get());
        q.DontUseDefaultConnection = true;
        q.EncryptionOptions = xlink::coSignData | xlink::coEncryptData; // the password code
        q.SetSQL(QStringLiteral("execute procedure v1_user_on(:lg, :psw, :ipd, :_vrs)"));
        q.ParamByName(QStringLiteral("lg")).SetAsString(login);
        q.ParamByName(QStringLiteral("psw")).SetAsString(digest);
        q.ParamByName(QStringLiteral("ipd")).SetAsString(QString());
        q.ParamByName(QStringLiteral("_vrs")).SetAsInteger(20016);
        q.Open();
        reports::RptSession.UserId = q.Field(0)->AsInteger();
        reports::RptSession.PartId = q.Field(1)->AsInteger();
        q.Close();
        ASSERT_GT(reports::RptSession.UserId, 0);
        xlink::LoginUserName = login;
        xlink::setDefaultConnection(conn.get());
    }
    // The server's error code of a statement (0 when it ran).
    int errorOf(const QString &sql)
    {
        xlink::TZAQQuery q;
        q.SetSQL(sql);
        try {
            q.Open();
        } catch (const xlink::EZAQException &e) {
            return e.ErrorCode;
        }
        return 0;
    }
    // Every document a report window prints or previews must fit its pages
    // (each text in its cell, each cell on the page); with TARVO_REPORT_PDFS
    // naming a folder it is also kept there as a PDF to look at.
    void checkLayout(const reportengine::Document &doc)
    {
        const QStringList problems = reportengine::LayoutProblems(doc);
        EXPECT_TRUE(problems.isEmpty()) << doc.Title.toStdString() << ", " << problems.size() << " problems:\n"
                                        << problems.mid(0, 15).join("\n").toStdString();
        if (const QString keep = qEnvironmentVariable("TARVO_REPORT_PDFS"); !keep.isEmpty()) {
            EXPECT_TRUE(reportengine::WritePdf(
                            doc, keep + "/" + reportengine::PdfNameOf(QString::number(++kept) + " " + doc.Title))
                            .ok());
        }
    }
    // The rows a statement answers (-1 when it fails).
    int rowsOf(const QString &sql)
    {
        xlink::TZAQQuery q;
        q.SetSQL(sql);
        try {
            q.Open();
        } catch (const xlink::EZAQException &) {
            return -1;
        }
        return q.RecordCount();
    }
    void sql(const QString &statement)
    {
        auto r = sim().db().query(statement);
        ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
    }

    std::unique_ptr<xlink::TZAQConnection> conn;
    QStringList boxes;  // message boxes other than errors
    QStringList errors; // error boxes
    int kept = 0;
    platform::MessageBoxHook oldHook;
    platform::FormatSettings saved;
};

// The program's wait box, made hidden over the window it is given as the
// report module's main makes it over its main window, and the one of the
// report runs for the scope.
class ProgramWaitBox {
public:
    explicit ProgramWaitBox(QWidget *parent = nullptr) : box(parent)
    {
        box.hide();
        reports::SetWtBox(&box);
    }
    ~ProgramWaitBox() { reports::SetWtBox(nullptr); }
    ProgramWaitBox(const ProgramWaitBox &) = delete;
    ProgramWaitBox &operator=(const ProgramWaitBox &) = delete;

    reports::TWtBox box;
};

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A DBF with its header date (bytes 1 to 3) masked.
inline QByteArray maskedDbf(const QString &path)
{
    QByteArray b = readFile(path);
    if (b.size() > 4)
        b[1] = b[2] = b[3] = 0;
    return b;
}

} // namespace rptest
