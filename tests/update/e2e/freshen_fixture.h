#pragma once

// An in-process exchange whose update server holds a small catalogue, an
// installation folder with freshen.ini pointing at it, and the updater's
// window over that folder.

#include "link/pki/pki_trust.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/crypto_provider.h"
#include "platform/message_box.h"
#include "sim/update/UpdateServer.h"
#include "support/demo_pki.h"
#include "support/posix_acl.h"
#include "support/sim_fixture.h"
#include "update/FreshenMainFrm.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <memory>

#include <sys/xattr.h>

namespace freshentest {

using testsupport::aclAt;
using testsupport::aclValue;

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// 300 KB that differ from byte to byte in a long cycle.
inline QByteArray programBytes()
{
    QByteArray b(300 * 1024, Qt::Uninitialized);
    quint32 x = 12345;
    for (char &c : b) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return b;
}

class FreshenE2E : public testsupport::SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override
    {
        cfg.pkiDir = testsupport::demoPki().dir;
        const QString sw = cfg.dataDir + "/softupdate";
        writeFile(sw + "/softupdate.ini",
                  platform::toCp1251(QStringLiteral("[Apps]\r\n1=Тест\r\n[Groups]\r\n1=1;Программа\r\n2=1;Документы\r\n"
                                                    "[Files]\r\n1=1;prog.bin;Программа;11.1.0.2\r\n"
                                                    "2=1;lib\\data.txt;Данные;11.1.0.2\r\n"
                                                    "3=2;doc\\a.txt;Описание;1.0.0.1\r\n")));
        writeFile(sw + "/files/prog.bin", programBytes());
        writeFile(sw + "/files/lib/data.txt", "data of the program\r\n");
        writeFile(sw + "/files/doc/a.txt", "new description\r\n");
    }

    void SetUp() override
    {
        SimFixture::SetUp();
        if (HasFatalFailure())
            return;
        const auto &pki = testsupport::demoPki();
        m_savedRoots = platform::crypto::roots();
        platform::crypto::setRoots({pki.containers(), pki.stores()});
        m_install = dir().file("install");
        QDir().mkpath(m_install);
        m_rootPin = xlink::Sha256Fingerprint(readFile(pki.rootCer()));
        m_oldHook = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            m_boxes << r.text;
            return platform::BoxButton::Ok;
        });
        freshen::TFreshenMainForm::SetProcessStarter([this](const QString &cmd, const QString &, bool) {
            m_started << cmd;
            return true;
        });
        writeIni();
    }

    void TearDown() override
    {
        m_form.reset();
        freshen::TFreshenMainForm::SetProcessStarter(nullptr);
        platform::setMessageBoxHook(m_oldHook);
        platform::crypto::setRoots(m_savedRoots);
        SimFixture::TearDown();
    }

    void writeIni(const QString &extra = QString(), const QString &password = "update", int appCode = 1)
    {
        const QString ini = QStringLiteral("[Options]\r\nAppCode=%1\r\nHost=127.0.0.2\r\nPort=%2\r\nPassword=%3\r\nRootPins=%4\r\n%5")
                                .arg(appCode)
                                .arg(sim().port(sim::SimCore::Service::Update))
                                .arg(password, m_rootPin, extra);
        QFile::remove(m_install + "/freshen.ini");
        writeFile(m_install + "/freshen.ini", ini.toUtf8());
    }

    freshen::TFreshenMainForm &openForm(const freshen::TCommandLine &cl = {})
    {
        m_form = std::make_unique<freshen::TFreshenMainForm>(cl, m_install);
        EXPECT_TRUE(m_form->FormCreate());
        m_form->show();
        return *m_form;
    }

    // A fresh window whose "Проверить" and "Установить" postpone the own
    // program file (a folder stands in its place) with its signature; what
    // an earlier case left (the script, its log, the downloads) is gone first.
    void postponeProgramFile()
    {
        for (const char *f : {"prog.bin.sig", "freshen.log", "movefile.sh"})
            QFile::remove(m_install + "/" + f);
        QDir(m_install + "/Updates").removeRecursively();
        QDir().mkpath(m_install + "/prog.bin/busy");
        m_started.clear();
        openForm();
        m_form->SetOwnProgramName("PROG.BIN");
        click("CheckBtn");
        click("StartBtn");
    }

    template <class T>
    T *find(const char *name)
    {
        return m_form->findChild<T *>(QLatin1String(name));
    }
    QString panel() { return find<QLabel>("ProcessPanel")->text(); }
    void click(const char *button) { QTest::mouseClick(find<QAbstractButton>(button), Qt::LeftButton); }

    // The server's catalogue: the groups and the [Files] lines given, and the
    // files given (path below files/, content), each written anew; the server
    // reads it again with the knobs.
    void serve(const QString &groups, const QString &files, const QList<std::pair<QString, QByteArray>> &content = {},
               const sim::UpdateServer::Knobs &k = {})
    {
        const QString sw = sim().config().dataDir + "/softupdate";
        writeFile(sw + "/softupdate.ini", platform::toCp1251(QStringLiteral("[Apps]\r\n1=Тест\r\n[Groups]\r\n") + groups + "[Files]\r\n" + files));
        for (const auto &[path, bytes] : content) {
            QFile::remove(sw + "/files/" + path);
            writeFile(sw + "/files/" + path, bytes);
        }
        setKnobs(k);
    }
    QString served(const QString &path) { return sim().config().dataDir + "/softupdate/files/" + path; }

    void setKnobs(const sim::UpdateServer::Knobs &k)
    {
        sim().runOnSimThread([&] {
            auto *s = static_cast<sim::UpdateServer *>(sim().service(sim::SimCore::Service::Update));
            ASSERT_TRUE(s->setKnobs(k).ok());
        });
    }
    std::vector<sim::UpdateServer::Request> requests()
    {
        std::vector<sim::UpdateServer::Request> r;
        sim().runOnSimThread([&] { r = static_cast<sim::UpdateServer *>(sim().service(sim::SimCore::Service::Update))->requests(); });
        return r;
    }
    // The requests for the file listed as path.
    std::vector<sim::UpdateServer::Request> fileRequests(const QString &path)
    {
        const freshen::TFileInfo *f = listed(path);
        std::vector<sim::UpdateServer::Request> out;
        if (!f)
            return out;
        for (const auto &r : requests())
            if (r.target == "/softupdate/?id=" + QByteArray::number(f->Id))
                out.push_back(r);
        return out;
    }
    const freshen::TFileInfo *listed(const QString &path)
    {
        for (const auto &g : m_form->Groups().Groups)
            if (const freshen::TFileInfo *f = g->FindByPath(path))
                return f;
        return nullptr;
    }
    // The status column of the file's row.
    QString statusOf(const QString &path)
    {
        auto *tree = find<QTreeWidget>("GFTree");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int k = 0; k < tree->topLevelItem(i)->childCount(); ++k)
                if (tree->topLevelItem(i)->child(k)->text(2) == path)
                    return tree->topLevelItem(i)->child(k)->text(1);
        return QString();
    }
    QString installed(const QString &path) { return QString::fromLatin1(readFile(m_install + "/" + path)); }
    // "Начать", with act run once the program group's first file (prog.bin)
    // is in, every check behind (until act says it has done its part); true
    // when it has.
    bool startActingOnceTheFirstFileIsIn(const std::function<bool()> &act)
    {
        bool done = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!done && statusOf("prog.bin") == QStringLiteral("установлено"))
                done = act();
        });
        watch.start(1);
        click("StartBtn");
        watch.stop();
        return done;
    }
    // The program group taken back for lib/data.txt changed after its checks:
    // neither file in, and the box says so first.
    void expectTheGroupTakenBackForAChangedDownload()
    {
        EXPECT_FALSE(QFileInfo::exists(m_install + "/lib/data.txt"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        ASSERT_FALSE(m_boxes.isEmpty());
        EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл lib/data.txt не установлен: загруженный файл изменился после проверки. "
                                                         "Файлы группы \"Программа\" не установлены.")))
            << m_boxes.join('\n').toStdString();
    }

    std::unique_ptr<freshen::TFreshenMainForm> m_form;
    QString m_install;
    QString m_rootPin;
    QStringList m_boxes;
    QStringList m_started;
    platform::MessageBoxHook m_oldHook;
    platform::crypto::Roots m_savedRoots;
};

} // namespace freshentest
