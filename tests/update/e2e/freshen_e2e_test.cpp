// The updater's window against the simulated exchange's update server.
#include "update/e2e/freshen_fixture.h"
#include "support/mount_namespace.h"
#include "update/move_script_run.h"

#include "platform/ini_file.h"
#include "platform/files/RepUtils.h"

#include <QApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QStyle>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace freshentest;
using freshen::TFreshenMainForm;

namespace {

// Files of the catalogue and their signatures.
const QStringList kAll = {"prog.bin", "prog.bin.sig", "lib/data.txt", "lib/data.txt.sig", "doc/a.txt", "doc/a.txt.sig"};

} // namespace

TEST_F(FreshenE2E, CheckShowsGroupsFilesAndTotal)
{
    writeFile(m_install + "/doc/a.txt", "old description\r\n");
    auto &form = openForm();
    EXPECT_FALSE(find<QAbstractButton>("StartBtn")->isEnabled());
    click("CheckBtn");
    auto *tree = find<QTreeWidget>("GFTree");
    ASSERT_EQ(tree->topLevelItemCount(), 2) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Программа"));
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 4);
    const QTreeWidgetItem *prog = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(prog->text(0), QStringLiteral("Программа"));
    EXPECT_EQ(prog->text(1), QStringLiteral("требуется"));
    EXPECT_EQ(prog->text(2), "prog.bin");
    EXPECT_EQ(prog->text(3), QString::number(300 * 1024));
    EXPECT_EQ(prog->text(4), "11.1.0.2");
    EXPECT_EQ(statusOf("doc/a.txt"), QStringLiteral("рекомендуется"));
    EXPECT_EQ(statusOf("doc/a.txt.sig"), QStringLiteral("требуется"));
    EXPECT_TRUE(find<QAbstractButton>("StartBtn")->isEnabled());
    // a picture of the window for the record, when asked for
    if (qEnvironmentVariableIsSet("TARVO_SCREENSHOT_DIR"))
        form.grab().save(qEnvironmentVariable("TARVO_SCREENSHOT_DIR") + "/freshen.png");
    qint64 sum = 0;
    for (const QString &p : kAll)
        sum += listed(p)->Size;
    const QString total = QStringLiteral("Общий объем файлов обновлений : %1 кб.");
    EXPECT_EQ(panel(), total.arg(platform::formatFloat("#,##0", double(sum) / 1024.0)));
    // a click on a header sorts by that column without regard to case
    auto *header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(2), "lib/data.txt");
    EXPECT_EQ(tree->topLevelItem(0)->child(3)->text(2), "prog.bin.sig");
    // unchecking a group takes its files out of the total
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(form.Groups().Groups[0]->Checked);
    EXPECT_EQ(panel(), total.arg(platform::formatFloat("#,##0", double(listed("doc/a.txt")->Size + listed("doc/a.txt.sig")->Size) / 1024.0)));
    // the request carried the Basic credentials of freshen.ini and asked for the application
    ASSERT_FALSE(requests().empty());
    EXPECT_EQ(requests().front().target, "/softupdate/?ac=1");
}

TEST_F(FreshenE2E, UncheckingAGroupAfterSortingLeavesOutThatGroupOnly)
{
    openForm();
    click("CheckBtn");
    auto *tree = find<QTreeWidget>("GFTree");
    ASSERT_EQ(tree->topLevelItemCount(), 2) << m_boxes.join('\n').toStdString();
    // sorted by description "Документы" comes before "Программа", against the list's order
    auto *header = tree->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    ASSERT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Документы"));
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(m_form->Groups().Groups[0]->Checked);
    EXPECT_FALSE(m_form->Groups().Groups[1]->Checked);
    qint64 sum = 0;
    for (const char *p : {"prog.bin", "prog.bin.sig", "lib/data.txt", "lib/data.txt.sig"})
        sum += listed(p)->Size;
    EXPECT_EQ(panel(), QStringLiteral("Общий объем файлов обновлений : %1 кб.").arg(platform::formatFloat("#,##0", double(sum) / 1024.0)));
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/doc/a.txt"));
    EXPECT_TRUE(fileRequests("doc/a.txt").empty());
}

TEST_F(FreshenE2E, UpdateDownloadsVerifiesBacksUpAndInstalls)
{
    writeFile(m_install + "/doc/a.txt", "old description\r\n");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
    EXPECT_EQ(installed("lib/data.txt"), "data of the program\r\n");
    EXPECT_TRUE(QFileInfo::exists(m_install + "/prog.bin.sig"));
    EXPECT_EQ(readFile(m_install + "/Backup/doc/a.txt"), "old description\r\n");
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("установлено"));
    // the update folder keeps nothing of installed files
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/prog.bin"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/prog.bin.cfg"));
    // a first request carries no range header
    for (const auto &r : fileRequests("prog.bin"))
        EXPECT_TRUE(r.contentRange.isEmpty());
    // the next check finds everything current
    click("CheckBtn");
    EXPECT_EQ(find<QTreeWidget>("GFTree")->topLevelItemCount(), 0);
    EXPECT_EQ(panel(), QStringLiteral("Обновлений нет - все файлы имеют последнюю версию"));
    EXPECT_FALSE(find<QAbstractButton>("StartBtn")->isEnabled());
}

TEST_F(FreshenE2E, CancelledDownloadIsResumedFromItsPosition)
{
    sim::UpdateServer::Knobs k;
    k.cutAfter = 100000;
    k.stallAfterCut = true;
    setKnobs(k);
    openForm();
    click("CheckBtn");
    const qint64 size = listed("prog.bin")->Size;
    // cancel once the server is stuck in the middle of prog.bin
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!fileRequests("prog.bin").empty() && find<QAbstractButton>("CloseBtn")->text() == QStringLiteral("Остановить")) {
            poll.stop();
            QTimer::singleShot(300, m_form.get(), [this] { click("CloseBtn"); });
        }
    });
    poll.start();
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Процесс обновления прерван пользователем"));
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("ошибка при загрузке"));
    EXPECT_EQ(find<QAbstractButton>("CloseBtn")->text(), QStringLiteral("Закрыть"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
    const qint64 partial = QFileInfo(m_install + "/Updates/prog.bin").size();
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, size);
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/prog.bin.cfg"));

    setKnobs({});
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    const auto reqs = fileRequests("prog.bin");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].contentRange, "bytes " + QByteArray::number(partial) + "-" + QByteArray::number(size) + "/*");
    EXPECT_EQ(reqs[1].status, 206);
}

TEST_F(FreshenE2E, BrokenConnectionLeavesAPartialThatTheNextRunCompletes)
{
    sim::UpdateServer::Knobs k;
    k.cutAfter = 70000;
    setKnobs(k);
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("ошибка при загрузке"));
    EXPECT_EQ(panel(), QStringLiteral("Обновления выполнены не полностью"));
    EXPECT_EQ(QFileInfo(m_install + "/Updates/prog.bin").size(), 70000);
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
    EXPECT_TRUE(QFileInfo::exists(m_install + "/doc/a.txt")); // the other group goes on
    setKnobs({});
    click("StartBtn");
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes()) << m_boxes.join('\n').toStdString() << readFile(m_install + "/freshen.log").toStdString();
    ASSERT_EQ(fileRequests("prog.bin").size(), 2u);
    EXPECT_EQ(fileRequests("prog.bin")[1].contentRange, "bytes 70000-" + QByteArray::number(programBytes().size()) + "/*");
}

TEST_F(FreshenE2E, OverlongPartialAndIgnoredRangeStartFromByteZero)
{
    openForm();
    click("CheckBtn");
    const freshen::TFileInfo *prog = listed("prog.bin");
    const freshen::TFileInfo *data = listed("lib/data.txt");
    auto sidecar = [](const freshen::TFileInfo *f) {
        return ("Version=" + freshen::VersionToStr(f->Version) + "\r\nDateTime=" + freshen::DateTimeText(f->Date) + "\r\nCRC=" + f->CrcText() + "\r\n").toLatin1();
    };
    // prog.bin: a partial file longer than the listed one, of the same listed file
    writeFile(m_install + "/Updates/prog.bin", programBytes() + QByteArray(5000, 'x'));
    writeFile(m_install + "/Updates/prog.bin.cfg", sidecar(prog));
    // lib/data.txt: a true partial, but the server ignores the range
    writeFile(m_install + "/Updates/lib/data.txt", "data of");
    writeFile(m_install + "/Updates/lib/data.txt.cfg", sidecar(data));
    sim::UpdateServer::Knobs k;
    k.ignoreRange = true;
    setKnobs(k);
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(installed("lib/data.txt"), "data of the program\r\n");
    ASSERT_EQ(fileRequests("prog.bin").size(), 1u);
    EXPECT_TRUE(fileRequests("prog.bin")[0].contentRange.isEmpty());
    ASSERT_EQ(fileRequests("lib/data.txt").size(), 1u);
    EXPECT_EQ(fileRequests("lib/data.txt")[0].contentRange, "bytes 7-" + QByteArray::number(data->Size) + "/*");
    EXPECT_EQ(fileRequests("lib/data.txt")[0].status, 200);
}

// A body sent without a length ends when the server closes the connection:
// cut off after 40000 of 102400 bytes it looks whole, but it is kept as a
// partial with its sidecar, and the next run resumes it with a range.
TEST_F(FreshenE2E, ABodyWithoutALengthCutOffEarlyIsResumed)
{
    const QByteArray bytes = programBytes().left(102400);
    serve("1=1;Данные\r\n", "1=1;data\\big.bin;Данные;1.0.0.1\r\n", {{"data/big.bin", bytes}});
    sim::UpdateServer::Knobs k;
    k.noLength = true;
    k.cutAfter = 40000;
    setKnobs(k);
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_EQ(statusOf("data/big.bin"), QStringLiteral("ошибка при загрузке"));
    EXPECT_EQ(panel(), QStringLiteral("Обновления выполнены не полностью"));
    EXPECT_TRUE(m_boxes.join('\n').contains(QStringLiteral("Файл data/big.bin не загружен: передача оборвалась: получено 40000 байт из 102400")))
        << m_boxes.join('\n').toStdString();
    EXPECT_EQ(QFileInfo(m_install + "/Updates/data/big.bin").size(), 40000);
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/data/big.bin.cfg"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/data/big.bin"));
    k.cutAfter = -1; // the rest comes whole, still without a length
    setKnobs(k);
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/data/big.bin"), bytes);
    const auto reqs = fileRequests("data/big.bin");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].contentRange, "bytes 40000-102400/*");
    EXPECT_EQ(reqs[1].status, 206);
}

// A listed time after 2262 is set on the file as the latest time a file
// gets: the installed file is as new as the list says, so the next check
// finds nothing to update and nothing is downloaded again. Times before 1970
// hold as they are.
TEST_F(FreshenE2E, AFileListedAfter2262IsCurrentOnceInstalled)
{
    const QDateTime dates[] = {QDateTime(QDate(2300, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
                               QDateTime(QDate(1960, 6, 1), QTime(12, 0), Qt::UTC), QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC)};
    for (const QDateTime &date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        QDir(m_install).removeRecursively();
        writeIni();
        m_boxes.clear();
        sim::UpdateServer::Knobs k;
        k.listedDates["doc/a.txt"] = date;
        serve("1=1;Документы\r\n", "1=1;doc\\a.txt;Описание;1.0.0.1\r\n", {{"doc/a.txt", "new description\r\n"}}, k);
        openForm();
        click("CheckBtn");
        const size_t before = fileRequests("doc/a.txt").size();
        click("StartBtn");
        ASSERT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
        const size_t downloads = fileRequests("doc/a.txt").size();
        EXPECT_EQ(downloads, before + 1);
        click("CheckBtn");
        EXPECT_EQ(panel(), QStringLiteral("Обновлений нет - все файлы имеют последнюю версию"));
        EXPECT_FALSE(find<QAbstractButton>("StartBtn")->isEnabled());
        EXPECT_EQ(fileRequests("doc/a.txt").size(), downloads);
        EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
        m_form.reset();
    }
}

TEST_F(FreshenE2E, EarlierCompleteDownloadIsKeptWithoutARequest)
{
    openForm();
    click("CheckBtn");
    const freshen::TFileInfo *prog = listed("prog.bin");
    writeFile(m_install + "/Updates/prog.bin", programBytes());
    writeFile(m_install + "/Updates/prog.bin.cfg",
              ("Version=" + freshen::VersionToStr(prog->Version) + "\r\nDateTime=" + freshen::DateTimeText(prog->Date) + "\r\nCRC=" + prog->CrcText() + "\r\nNote=kept\r\n").toLatin1());
    // a sidecar of another listed version: downloaded anew
    writeFile(m_install + "/Updates/doc/a.txt", "stale");
    writeFile(m_install + "/Updates/doc/a.txt.cfg", "Version=0.9.0.0\r\nDateTime=01.01.2020 00:00:00\r\nCRC=1\r\n");
    click("StartBtn");
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(fileRequests("prog.bin").empty());
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    ASSERT_EQ(fileRequests("doc/a.txt").size(), 1u);
    EXPECT_TRUE(fileRequests("doc/a.txt")[0].contentRange.isEmpty());
    EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
}

TEST_F(FreshenE2E, UnsignedOrTamperedGroupIsNotInstalled)
{
    struct Case {
        const char *name;
        sim::UpdateServer::Knobs knobs;
        const char *message;
        bool otherGroupInstalled;
        bool signature; // refused for its signature: the group stops there
    };
    std::vector<Case> cases(8);
    cases[0] = {"damaged signature", {}, "Файл prog.bin отклонен: подпись не верна", true, true};
    cases[0].knobs.badSignature = "prog.bin";
    cases[1] = {"file changed after signing", {}, "Файл prog.bin отклонен: подпись не верна", true, true};
    cases[1].knobs.changedFile = "prog.bin";
    cases[2] = {"no signatures", {}, "Файл prog.bin отклонен: нет подписи", false, true};
    cases[2].knobs.omitSignatures = true;
    cases[3] = {"signed by a trader's key", {}, "Файл prog.bin отклонен: сертификат подписавшего не разрешает подпись программ", false, true};
    cases[3].knobs.signer = "trader1";
    cases[4] = {"a byte changed on the way", {}, "Файл prog.bin отклонен: контрольная сумма CRC-32 ", true, false};
    cases[4].knobs.flippedInTransit = "prog.bin";
    cases[5] = {"short on the way", {}, "Файл prog.bin отклонен: размер 307190 байт, в списке 307200", true, false};
    cases[5].knobs.shortInTransit = "prog.bin";
    cases[6] = {"another signed file under the listed name", {}, "Файл prog.bin отклонен: подпись выдана для файла data.txt", true, true};
    cases[6].knobs.substitutedPath = "prog.bin";
    cases[6].knobs.substituteFrom = "lib/data.txt";
    cases[7] = {"a signature without the file's name", {}, "Файл prog.bin отклонен: в подписи нет имени файла", false, true};
    cases[7].knobs.unnamedSignatures = true;
    size_t dataRequests = 0; // of lib/data.txt, over the cases before
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install).removeRecursively();
        writeIni();
        writeFile(m_install + "/lib/data.txt", "old data\r\n");
        m_boxes.clear();
        setKnobs(c.knobs);
        openForm();
        click("CheckBtn");
        click("StartBtn");
        ASSERT_FALSE(m_boxes.isEmpty());
        const QString box = m_boxes.join('\n');
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.message))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("Файлы группы \"Программа\" не установлены"))) << box.toStdString();
        // nothing of the group: the old file stays, no signature goes in
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin.sig"));
        EXPECT_EQ(installed("lib/data.txt"), "old data\r\n");
        EXPECT_FALSE(QFileInfo::exists(m_install + "/lib/data.txt.sig"));
        // the refused bytes are not kept: nothing of prog.bin stays in the update folder
        for (const char *left : {"prog.bin", "prog.bin.cfg", "prog.bin.sig", "prog.bin.sig.cfg"})
            EXPECT_EQ(QFileInfo::exists(m_install + "/Updates/" + left), !c.signature && QByteArray(left).startsWith("prog.bin.sig")) << left;
        if (c.signature) {
            // checked as soon as it and its signature were in, the group stopped there
            EXPECT_EQ(fileRequests("lib/data.txt").size(), dataRequests);
            EXPECT_EQ(statusOf("lib/data.txt"), QStringLiteral("рекомендуется"));
        } else {
            // downloaded whole, but its group was refused
            EXPECT_EQ(statusOf("lib/data.txt"), QStringLiteral("не установлен: группа отклонена"));
        }
        dataRequests = fileRequests("lib/data.txt").size();
        // the other group as usual, unless it fails the same way
        EXPECT_EQ(QFileInfo::exists(m_install + "/doc/a.txt"), c.otherGroupInstalled);
        EXPECT_EQ(panel(), QStringLiteral("Обновления выполнены не полностью"));
        m_form.reset();
    }
}

TEST_F(FreshenE2E, SignatureWithoutTheNameOnlyWhenAllowed)
{
    sim::UpdateServer::Knobs k;
    k.unnamedSignatures = true;
    setKnobs(k);
    writeIni("RequireSignedName=0\r\n");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно"));
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    m_form.reset();

    // a name that differs is refused even then
    QDir(m_install).removeRecursively();
    writeIni("RequireSignedName=0\r\n");
    k = {};
    k.substitutedPath = "prog.bin";
    k.substituteFrom = "lib/data.txt";
    setKnobs(k);
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].contains(QStringLiteral("подпись выдана для файла data.txt"))) << m_boxes[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
}

TEST_F(FreshenE2E, ListedVersionsSetNoFloor)
{
    const QString groups = QStringLiteral("1=1;Программа\r\n2=1;Документы\r\n");
    auto files = [](const QString &progVersion, const QString &dataVersion) {
        return QStringLiteral("1=1;prog.bin;Программа;%1\r\n2=1;lib\\data.txt;Данные;%2\r\n3=2;doc\\a.txt;Описание;1.0.0.1\r\n").arg(progVersion, dataVersion);
    };
    auto run = [this] {
        m_boxes.clear();
        click("CheckBtn");
        click("StartBtn");
        EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
        EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно"));
    };
    openForm();
    // the list is not signed: a hostile server lists an old release's genuine signed file as the highest version
    serve(groups, files("65535.65535.65535.65535", "11.1.0.2"), {{"prog.bin", "the old build\n"}});
    run();
    EXPECT_EQ(installed("prog.bin"), "the old build\n");
    // the next genuine release is not refused as older
    serve(groups, files("11.1.0.3", "11.1.0.2"), {{"prog.bin", programBytes()}});
    run();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    // an installation frozen by the record of an earlier version recovers
    writeFile(m_install + "/freshen.versions", "lib/data.txt=65535.65535.65535.65535\nprog.bin=65535.65535.65535.65535\n");
    serve(groups, files("11.1.0.3", "11.1.0.3"), {{"lib/data.txt", "data of the program, release 3\r\n"}});
    run();
    EXPECT_EQ(installed("lib/data.txt"), "data of the program, release 3\r\n");
    EXPECT_FALSE(QFileInfo::exists(m_install + "/freshen.versions"));
}

TEST_F(FreshenE2E, NewSignatureOfAnInstalledFileIsChecked)
{
    struct Case {
        const char *name;
        bool textLine; // the signature is a line of text, else a genuine one damaged
    } cases[] = {{"damaged signature", false}, {"a line of text", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_install).removeRecursively();
        writeIni();
        sim::UpdateServer::Knobs k;
        QString list = QStringLiteral("1=1;prog.bin;Программа;11.1.0.2\r\n2=1;lib\\data.txt;Данные;11.1.0.2\r\n3=2;doc\\a.txt;Описание;1.0.0.1\r\n");
        if (c.textLine) {
            // no signing at all: the server lists the text beside the file as its signature
            k.omitSignatures = true;
            list += QStringLiteral("4=2;doc\\a.txt.sig;Подпись;1.0.0.1\r\n");
        } else {
            k.badSignature = "doc/a.txt";
        }
        serve(QStringLiteral("1=1;Программа\r\n2=1;Документы\r\n"), list, {{"doc/a.txt.sig", "this line is no signature\r\n"}}, k);
        // the file itself is installed and current: only its signature differs
        writeFile(m_install + "/doc/a.txt", readFile(served("doc/a.txt")));
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        ASSERT_EQ(statusOf("doc/a.txt"), QString());
        ASSERT_EQ(statusOf("doc/a.txt.sig"), QStringLiteral("требуется"));
        click("StartBtn");
        const QString box = m_boxes.join('\n');
        EXPECT_TRUE(box.contains(QStringLiteral("Файл doc/a.txt.sig отклонен: "))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("Файлы группы \"Документы\" не установлены."))) << box.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/doc/a.txt.sig"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/doc/a.txt.sig"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/doc/a.txt.sig.cfg"));
        EXPECT_EQ(statusOf("doc/a.txt.sig"), QStringLiteral("ошибка при загрузке"));
        m_form.reset();
    }
    // a genuine new signature of the installed file goes in
    QDir(m_install).removeRecursively();
    writeIni();
    serve(QStringLiteral("1=1;Программа\r\n2=1;Документы\r\n"),
          QStringLiteral("1=1;prog.bin;Программа;11.1.0.2\r\n2=1;lib\\data.txt;Данные;11.1.0.2\r\n3=2;doc\\a.txt;Описание;1.0.0.1\r\n"));
    QFile::remove(served("doc/a.txt.sig"));
    setKnobs({});
    writeFile(m_install + "/doc/a.txt", readFile(served("doc/a.txt")));
    m_boxes.clear();
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_install + "/doc/a.txt.sig"));
}

TEST_F(FreshenE2E, AFileThatCannotBeMovedTakesItsGroupBack)
{
    writeFile(m_install + "/prog.bin", "the installed build\n");
    // lib/data.txt cannot be moved into place: a folder with content stands there
    writeFile(m_install + "/lib/data.txt/keep", "x");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл lib/data.txt не установлен: "))) << m_boxes[0].toStdString();
    EXPECT_EQ(installed("prog.bin"), "the installed build\n");
    EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin.sig"));
    EXPECT_EQ(statusOf("lib/data.txt"), QStringLiteral("ошибка при установке"));
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("готово к установке"));
    EXPECT_EQ(installed("doc/a.txt"), "new description\r\n"); // the other group went in
    // the way cleared, the next run installs the kept downloads without a request
    QDir(m_install + "/lib/data.txt").removeRecursively();
    m_boxes.clear();
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(installed("lib/data.txt"), "data of the program\r\n");
    EXPECT_EQ(fileRequests("prog.bin").size(), 1u);
}

TEST_F(FreshenE2E, RequireSignatureOffInstallsWithAWarning)
{
    sim::UpdateServer::Knobs k;
    k.omitSignatures = true;
    setKnobs(k);
    writeIni("RequireSignature=0\r\n");
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].contains("RequireSignature=0"));
    EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно"));
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_TRUE(readFile(m_install + "/freshen.log").contains(platform::toCp1251("RequireSignature=0")));
}

TEST_F(FreshenE2E, CheckErrorsAreShownAndLeaveTheTreeEmpty)
{
    struct Case {
        const char *name;
        QString password;
        int appCode;
        bool garbage;
        QString box;
    } cases[] = {
        {"unknown application", "update", 99, false, QStringLiteral("Ошибка сервера : Error: unknown application")},
        {"wrong password", "wrong", 1, false, QStringLiteral("HTTP/1.1 401 Unauthorized")},
        {"garbage list", "update", 1, true, QStringLiteral("Ошибка в списке обновлений: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::UpdateServer::Knobs k;
        k.garbageList = c.garbage;
        setKnobs(k);
        writeIni(QString(), c.password, c.appCode);
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        ASSERT_EQ(m_boxes.size(), 1);
        EXPECT_TRUE(m_boxes[0].startsWith(c.box)) << m_boxes[0].toStdString();
        EXPECT_EQ(find<QTreeWidget>("GFTree")->topLevelItemCount(), 0);
        EXPECT_TRUE(find<QAbstractButton>("CheckBtn")->isEnabled());
        EXPECT_FALSE(readFile(m_install + "/freshen.log").contains("wrong")); // no password in the log
        m_form.reset();
    }
}

TEST_F(FreshenE2E, OwnProgramPostponedToTheScriptBeforeRun)
{
    // the own program file cannot be replaced: a folder stands in its way
    QDir().mkpath(m_install + "/prog.bin/busy");
    // the signature it replaces: of its owner and group (when the run may give them) and its mode
    writeFile(m_install + "/prog.bin.sig", "the old signature");
    const QByteArray oldSig = QFile::encodeName(m_install + "/prog.bin.sig");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(oldSig.constData(), 4321, 100), 0);
    }
    ASSERT_EQ(::chmod(oldSig.constData(), 0640), 0);
    openForm({{}, false, "touch ran.txt"});
    m_form->SetOwnProgramName("PROG.BIN");
    click("CheckBtn");
    click("StartBtn");
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
    EXPECT_EQ(panel(), QStringLiteral("Обновления выполнены не полностью"));
    EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/prog.bin"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/prog.bin.cfg"));
    // its signature waits with it, so that the installed pair never disagrees
    EXPECT_EQ(statusOf("prog.bin.sig"), QStringLiteral("установка отложена"));
    EXPECT_EQ(readFile(m_install + "/prog.bin.sig"), "the old signature");
    // the signature it replaces is backed up now, as every replaced file is
    EXPECT_EQ(readFile(m_install + "/Backup/prog.bin.sig"), "the old signature");
    const QByteArray signature = readFile(m_install + "/Updates/prog.bin.sig");
    EXPECT_FALSE(signature.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/prog.bin.sig.cfg"));
    m_form->FormDestroy();
    ASSERT_EQ(m_started.size(), 2);
    EXPECT_EQ(m_started[0], "/bin/sh ./movefile.sh");
    EXPECT_EQ(m_started[1], "touch ran.txt");
    // once the way is free the script moves the file and removes itself
    QDir(m_install + "/prog.bin").removeRecursively();
    ASSERT_EQ(updatetest::runMoveScript(m_install), 0);
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(readFile(m_install + "/prog.bin.sig"), signature);
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/prog.bin.sig"));
    EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
    // the new signature and the backup of the old one have the old one's mode, owner and group
    for (const char *path : {"prog.bin.sig", "Backup/prog.bin.sig"}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(m_install + "/" + path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << (st.st_mode & 07777);
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 100u);
        }
    }
    // its result is in the log
    EXPECT_TRUE(readFile(m_install + "/freshen.log").contains(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin заменен новым"))));
    EXPECT_TRUE(readFile(m_install + "/freshen.log").contains(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым"))));
}

TEST_F(FreshenE2E, WindowSettingsRoundTripAndMaximisedKeepsBounds)
{
    writeIni("[Window]\r\nLeft=11\r\nTop=22\r\nWidth=611\r\nHeight=322\r\nState=2\r\nSectionsOrder=i2:w90:vt,i0:w200:vt,i1:w100:vf,i3:w50:vt,i4:w60:vt,i5:w120:vt,\r\n");
    openForm();
    auto *header = find<QTreeWidget>("GFTree")->header();
    EXPECT_EQ(header->logicalIndex(0), 2);
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_TRUE(m_form->isMaximized());
    m_form->FormDestroy();
    platform::IniFile ini(m_install + "/freshen.ini");
    EXPECT_EQ(ini.readInteger("Window", "State", -1), 2);
    EXPECT_EQ(ini.readInteger("Window", "Left", -1), 11);
    EXPECT_EQ(ini.readInteger("Window", "Width", -1), 611);
    EXPECT_EQ(ini.readString("Window", "SectionsOrder"), "i2:w90:vt,i0:w200:vt,i1:w100:vf,i3:w50:vt,i4:w60:vt,i5:w120:vt,");
    EXPECT_EQ(ini.readString("Options", "Password"), "update");
    EXPECT_EQ(QFileInfo(m_install + "/freshen.ini").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A link planted where the updater writes a file of its own (the temporary
// copy of a backup, the sidecar of a download, the self-replacement script)
// is replaced, never written through: the file it points at outside the
// folder stays as it was, and the run goes on as usual.
TEST_F(FreshenE2E, PlantedLinksAreReplacedNotWrittenThrough)
{
    struct Case {
        const char *name;
        QString link; // relative to the installation folder
        bool ownProgramPostponed = false;
    };
    const Case cases[] = {
        {"the temporary copy of a backup", "Backup/doc/a.txt.part~"},
        {"the sidecar of a download", "Updates/prog.bin.cfg"},
        {"the self-replacement script", "movefile.sh", true},
    };
    const QString outside = dir().file("outside.txt");
    const QByteArray precious = "not the updater's to write\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *d : {"Updates", "Backup", "doc", "lib", "prog.bin"})
            QDir(m_install + "/" + d).removeRecursively();
        QFile::remove(m_install + "/prog.bin");
        QFile::remove(m_install + "/prog.bin.sig");
        QFile::remove(m_install + "/movefile.sh");
        writeFile(m_install + "/doc/a.txt", "old description\r\n");
        QFile::remove(outside);
        writeFile(outside, precious);
        const QString link = m_install + "/" + c.link;
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(outside, link));
        if (c.ownProgramPostponed)
            QDir().mkpath(m_install + "/prog.bin/busy");
        m_boxes.clear();
        openForm();
        m_form->SetOwnProgramName("PROG.BIN");
        click("CheckBtn");
        click("StartBtn");
        m_form->FormDestroy();
        EXPECT_EQ(readFile(outside), precious);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
        EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
        EXPECT_EQ(readFile(m_install + "/Backup/doc/a.txt"), "old description\r\n");
        if (c.ownProgramPostponed)
            EXPECT_TRUE(readFile(link).startsWith("#!/bin/sh\n"));
        else
            EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
        m_form.reset();
    }
}

// freshen.ini holds the update server's password: the window takes the rights
// of the group and of others away as it opens, not only when it closes.
TEST_F(FreshenE2E, OpeningTheWindowTakesTheSettingsFileFromOthers)
{
    const QString ini = m_install + "/freshen.ini";
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    openForm();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(ini).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(QFileInfo(ini).permissions() & QFile::ReadOwner);
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
}

// Beside the progress bar the status panel shows a download's line whole at
// the window's size, and at a narrower one (bounds kept from an older
// version) it shortens the path, never the percentage.
TEST_F(FreshenE2E, TheDownloadsPercentageShowsWhole)
{
    const QString path = "data/modules/big_report.bin";
    serve(QStringLiteral("1=1;Данные\r\n"), QStringLiteral("1=1;data\\modules\\big_report.bin;Данные;1.0.0.1\r\n"), {{path, programBytes()}});
    sim::UpdateServer::Knobs k;
    k.cutAfter = 100000;
    k.stallAfterCut = true;
    setKnobs(k);
    openForm();
    click("CheckBtn");
    auto *label = find<QLabel>("ProcessPanel");
    const QRegularExpression line(QStringLiteral("^Загрузка файла (.*)\\.\\.\\. (\\d+)%$"));
    auto fits = [label](const QString &text) { return label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(); };
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (fileRequests(path).empty() || !find<QProgressBar>("ProgressBar")->isVisible() || !line.match(label->text()).hasMatch())
            return;
        poll.stop();
        seen = true;
        // the window's own size: all of it
        const QString whole = label->text();
        EXPECT_EQ(line.match(whole).captured(1), path);
        EXPECT_TRUE(fits(whole)) << whole.toStdString() << " in " << label->contentsRect().width() << " px";
        if (qEnvironmentVariableIsSet("TARVO_SCREENSHOT_DIR"))
            m_form->grab().save(qEnvironmentVariable("TARVO_SCREENSHOT_DIR") + "/freshen_download.png");
        // the designed size of older versions: the path gives way
        m_form->resize(450, m_form->height());
        QTimer::singleShot(200, m_form.get(), [&, whole] {
            const QString shown = label->text();
            EXPECT_TRUE(fits(shown)) << shown.toStdString() << " in " << label->contentsRect().width() << " px";
            EXPECT_TRUE(shown.endsWith(QStringLiteral("... %1%").arg(line.match(whole).captured(2)))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Загрузка"))) << shown.toStdString();
            if (qEnvironmentVariableIsSet("TARVO_SCREENSHOT_DIR"))
                m_form->grab().save(qEnvironmentVariable("TARVO_SCREENSHOT_DIR") + "/freshen_download_narrow.png");
            click("CloseBtn");
        });
    });
    poll.start();
    click("StartBtn");
    EXPECT_TRUE(seen);
    EXPECT_EQ(panel(), QStringLiteral("Процесс обновления прерван пользователем"));
}

// After a group is refused its files that came whole say what became of
// them, and the status column shows every status whole; the next run takes
// those files as they are and installs the group.
TEST_F(FreshenE2E, ARefusedGroupShowsWhatBecameOfItsFiles)
{
    sim::UpdateServer::Knobs k;
    k.flippedInTransit = "prog.bin";
    setKnobs(k);
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл prog.bin отклонен: контрольная сумма CRC-32 "))) << m_boxes[0].toStdString();
    EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("ошибка при загрузке"));
    for (const char *path : {"prog.bin.sig", "lib/data.txt", "lib/data.txt.sig"})
        EXPECT_EQ(statusOf(path), QStringLiteral("не установлен: группа отклонена")) << path;
    EXPECT_EQ(statusOf("doc/a.txt"), QStringLiteral("установлено"));
    EXPECT_EQ(panel(), QStringLiteral("Обновления выполнены не полностью"));
    // each status fits its column: the view itself says what the column needs
    // for a row that shows it
    auto *tree = find<QTreeWidget>("GFTree");
    const QAbstractItemView *view = tree;
    QTreeWidgetItem *row = tree->topLevelItem(0)->child(0);
    const QString shown = row->text(1);
    for (int status = freshen::fsCurrent; status <= freshen::fsGroupRefused; ++status) {
        const QString text = freshen::UpdateStatusText(status);
        row->setText(1, text);
        EXPECT_LE(view->sizeHintForColumn(1), tree->header()->sectionSize(1)) << text.toStdString();
    }
    row->setText(1, shown);
    // so does a date, and the columns fit the window
    EXPECT_LE(view->sizeHintForColumn(5), tree->header()->sectionSize(5)) << row->text(5).toStdString();
    EXPECT_LE(tree->header()->length(), tree->viewport()->width());
    if (qEnvironmentVariableIsSet("TARVO_SCREENSHOT_DIR"))
        m_form->grab().save(qEnvironmentVariable("TARVO_SCREENSHOT_DIR") + "/freshen_group_refused.png");

    setKnobs({});
    m_boxes.clear();
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_EQ(installed("lib/data.txt"), "data of the program\r\n");
    EXPECT_EQ(fileRequests("lib/data.txt").size(), 1u);
    EXPECT_EQ(fileRequests("prog.bin").size(), 2u);
}

// freshen.ini written back as the window closes takes the place of a link
// planted at its name: the file the link points at keeps its text and mode,
// and the settings the window read through it are written into a file of
// its own, for the owner only.
TEST_F(FreshenE2E, SettingsWrittenBackReplaceALinkAtTheirName)
{
    const QString ini = m_install + "/freshen.ini";
    const QString outside = dir().file("elsewhere.ini");
    const QByteArray text = readFile(ini);
    writeFile(outside, text);
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(outside, readable));
    QFile::remove(ini);
    ASSERT_TRUE(QFile::link(outside, ini));
    openForm();
    m_form->FormDestroy();
    EXPECT_EQ(readFile(outside), text);
    EXPECT_EQ(QFileInfo(outside).permissions() & readable, readable);
    EXPECT_FALSE(QFileInfo(ini).isSymLink());
    platform::IniFile written(ini);
    EXPECT_EQ(written.readString("Options", "Password"), "update");
    EXPECT_TRUE(written.sectionExists("Window"));
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // it said why it could not narrow the file the link pointed at
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].endsWith(QStringLiteral("на его месте стоит символическая ссылка"))) << m_boxes[0].toStdString();
}

// Checked and installed twice in one window, the program file that cannot
// be replaced while the program runs is handed to the script once, with its
// signature once: the script moves each file once and ends well, and its
// lines are the log's own lines.
TEST_F(FreshenE2E, AWindowRunTwiceHandsTheScriptEachFileOnce)
{
    QDir().mkpath(m_install + "/prog.bin/busy");
    openForm();
    m_form->SetOwnProgramName("PROG.BIN");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        click("CheckBtn");
        click("StartBtn");
        EXPECT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
        EXPECT_EQ(statusOf("prog.bin.sig"), QStringLiteral("установка отложена"));
    }
    m_form->FormDestroy();
    EXPECT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
    QDir(m_install + "/prog.bin").removeRecursively();
    EXPECT_EQ(updatetest::runMoveScript(m_install), 0);
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
    const QByteArray log = readFile(m_install + "/freshen.log");
    EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("Запуск movefile.sh: замена файла prog.bin после выхода программы\r\n")))) << log.toStdString();
    EXPECT_EQ(log.count(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin заменен новым\r\n"))), 1) << log.toStdString();
    EXPECT_EQ(log.count(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n"))), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("не заменен")))) << log.toStdString();
    const QRegularExpression form(QStringLiteral("^[ewi] F \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d \\S"));
    for (const QByteArray &line : log.split('\n'))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith('\r') && form.match(platform::fromCp1251(line)).hasMatch()) << line.toStdString();
        }
}

// The program file postponed by the first "Установить" waits for the script
// however the window goes on: "Установить" again without a check, or a new
// check, and then "Закрыть" still hand it to the script, which moves it with
// its signature.
TEST_F(FreshenE2E, APostponedProgramFileWaitsForTheScriptWhateverTheWindowDidAfter)
{
    // "-" unticks the program's group
    const QStringList thens[] = {{"StartBtn"}, {"CheckBtn"}, {"CheckBtn", "-", "StartBtn"}};
    for (const QStringList &then : thens) {
        SCOPED_TRACE(then.join(' ').toStdString());
        postponeProgramFile();
        ASSERT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
        for (const QString &step : then) {
            if (step == "-") {
                auto *tree = find<QTreeWidget>("GFTree");
                ASSERT_GE(tree->topLevelItemCount(), 1);
                ASSERT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Программа"));
                tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
                continue;
            }
            ASSERT_TRUE(find<QAbstractButton>(step.toLatin1().constData())->isEnabled());
            click(step.toLatin1().constData());
        }
        click("CloseBtn");
        EXPECT_FALSE(m_form->isVisible());
        m_form->FormDestroy(); // as main does once the window has closed
        m_form.reset();
        EXPECT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
        QDir(m_install + "/prog.bin").removeRecursively();
        EXPECT_EQ(updatetest::runMoveScript(m_install), 0);
        EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
        EXPECT_TRUE(QFileInfo::exists(m_install + "/prog.bin.sig"));
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_EQ(log.count(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin заменен новым\r\n"))), 1) << log.toStdString();
        EXPECT_EQ(log.count(platform::toCp1251(QStringLiteral("movefile.sh: файл prog.bin.sig заменен новым\r\n"))), 1) << log.toStdString();
        QFile::remove(m_install + "/prog.bin");
    }
}

// What the script moves is what was checked: a program file or a signature
// swapped in the update folder while the window was still open is moved by
// neither move, both stay where they are, and the log says why.
TEST_F(FreshenE2E, TheScriptMovesOnlyTheBytesThatWereChecked)
{
    struct Case {
        const char *name;
        QString swapped;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"the program file swapped for an unsigned script", "prog.bin", "#!/bin/sh\necho taken over\n"},
        {"its signature swapped", "prog.bin.sig", "not the signature"},
        {"the program file grown by a byte", "prog.bin", programBytes() + "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        postponeProgramFile();
        ASSERT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
        m_form->FormDestroy();
        m_form.reset();
        ASSERT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
        QFile::remove(m_install + "/Updates/" + c.swapped);
        writeFile(m_install + "/Updates/" + c.swapped, c.bytes);
        QDir(m_install + "/prog.bin").removeRecursively();
        EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin.sig"));
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/prog.bin"));
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/prog.bin.sig"));
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файл %1 не заменен: его размер или содержимое не те, что были проверены\r\n")
                                                        .arg(c.swapped))))
            << log.toStdString();
        EXPECT_TRUE(log.contains(platform::toCp1251(QStringLiteral("movefile.sh: файлы prog.bin, prog.bin.sig оставлены в каталоге обновлений"))))
            << log.toStdString();
    }
}

// What the script moves is also the file the updater left, not only its
// bytes: the same bytes in a file writable by all, or the updater's file
// with a second name kept by a writer of the update folder (who would write
// the installed program through it), are not moved, and the log says why.
TEST_F(FreshenE2E, TheScriptMovesOnlyTheFileTheUpdaterLeft)
{
    struct Case {
        const char *name;
        std::function<void(const QString &staged, const QString &hard)> change;
        QString why;
    };
    const Case cases[] = {
        {"the same bytes in a file writable by all",
         [](const QString &staged, const QString &) {
             const QByteArray bytes = readFile(staged);
             QFile::remove(staged);
             writeFile(staged, bytes);
             ASSERT_EQ(::chmod(QFile::encodeName(staged).constData(), 0666), 0);
         },
         QStringLiteral("movefile.sh: файл prog.bin не заменен: владелец, группа и права у него (")},
        {"a second name kept",
         [](const QString &staged, const QString &hard) {
             ASSERT_EQ(::link(QFile::encodeName(staged).constData(), QFile::encodeName(hard).constData()), 0);
         },
         QStringLiteral("movefile.sh: файл prog.bin не заменен: у него 2 имени (жесткие ссылки)\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        postponeProgramFile();
        ASSERT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
        m_form->FormDestroy();
        m_form.reset();
        ASSERT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
        const QString hard = dir().file("hard");
        QFile::remove(hard);
        c.change(m_install + "/Updates/prog.bin", hard);
        QDir(m_install + "/prog.bin").removeRecursively();
        EXPECT_EQ(updatetest::runMoveScript(m_install), 1);
        // written through the second name after the script
        if (QFile f(hard); f.open(QIODevice::ReadWrite))
            f.write("EVIL");
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin"));
        EXPECT_FALSE(QFileInfo::exists(m_install + "/prog.bin.sig"));
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/prog.bin"));
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(c.why))) << log.toStdString();
        EXPECT_FALSE(log.contains(platform::toCp1251(QStringLiteral("заменен новым")))) << log.toStdString();
    }
}

// The script the updater wrote for its program file and signature, killed
// before any step that changes a name: the program's place holds the old
// program or the new one every time, and the log has named beforehand the
// names the files pass through.
TEST_F(FreshenE2E, TheScriptKilledAtAnyStepLeavesAProgramInPlace)
{
    postponeProgramFile();
    ASSERT_EQ(statusOf("prog.bin"), QStringLiteral("установка отложена"));
    m_form->FormDestroy();
    m_form.reset();
    ASSERT_EQ(m_started, QStringList{"/bin/sh ./movefile.sh"});
    QDir(m_install + "/prog.bin").removeRecursively();
    // what the updater left for the script, put back as it was before each run
    struct Left {
        QString path;
        QByteArray bytes;
        mode_t mode;
    };
    std::vector<Left> left;
    for (const char *name : {"movefile.sh", "Updates/prog.bin", "Updates/prog.bin.sig"}) {
        const QString path = m_install + "/" + name;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << name;
        left.push_back({path, readFile(path), st.st_mode & 07777});
    }
    const QByteArray oldProgram = "#!/bin/sh\necho old\n";
    const QString plan = QStringLiteral("movefile.sh: замена файлов prog.bin, prog.bin.sig: новые файлы переносятся из каталога обновлений под имена "
                                        ".prog.bin.movefile-new, .prog.bin.sig.movefile-new и оттуда на свои места; прежний файл prog.bin до конца "
                                        "замены хранится и под именем .prog.bin.movefile-old");
    for (int at = 1;; ++at) {
        SCOPED_TRACE(testing::Message() << "killed before call " << at);
        ASSERT_LT(at, 40) << "the script should have ended by now";
        for (const QString &name : QDir(m_install).entryList({".*movefile-*"}, QDir::AllEntries | QDir::Hidden | QDir::System))
            QFile::remove(m_install + "/" + name);
        QFile::remove(m_install + "/freshen.log");
        for (const Left &l : left) {
            QFile::remove(l.path);
            writeFile(l.path, l.bytes);
            ASSERT_EQ(::chmod(QFile::encodeName(l.path).constData(), l.mode), 0);
        }
        writeFile(m_install + "/prog.bin", oldProgram);
        ASSERT_EQ(::chmod(QFile::encodeName(m_install + "/prog.bin").constData(), 0755), 0);
        writeFile(m_install + "/prog.bin.sig", "the old signature");
        const updatetest::FaultedRun r = updatetest::runMoveScriptFaulted(m_install, dir().file("faults"), updatetest::Fault::Kill, at);
        // the old program or the new one, each with its own mode
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(m_install + "/prog.bin").constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const QByteArray program = readFile(m_install + "/prog.bin");
        EXPECT_TRUE(program == oldProgram || program == programBytes());
        EXPECT_EQ(st.st_mode & 07777, program == oldProgram ? 0755u : left[1].mode) << std::oct << st.st_mode;
        const QByteArray log = readFile(m_install + "/freshen.log");
        EXPECT_TRUE(log.contains(platform::toCp1251(plan))) << log.toStdString();
        if (r.calls < at) {
            // the fault never came: the pair is in
            EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
            EXPECT_EQ(program, programBytes());
            EXPECT_EQ(readFile(m_install + "/prog.bin.sig"), left[2].bytes);
            break;
        }
        EXPECT_EQ(r.exitCode, -1);
    }
}

// A page of a download mapped writable before its checks can be written
// later without a trace in the file's inode, size or times: the content is
// read again right before the file is moved, and the changed file is
// refused with its group.
TEST_F(FreshenE2E, ADownloadChangedThroughAMappingAfterItsChecksIsNotInstalled)
{
    // a first run leaves lib/data.txt downloaded whole: its group was refused for prog.bin
    sim::UpdateServer::Knobs k;
    k.flippedInTransit = "prog.bin";
    setKnobs(k);
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(statusOf("lib/data.txt"), QStringLiteral("не установлен: группа отклонена"));
    const QString download = m_install + "/Updates/lib/data.txt";
    const int fd = ::open(QFile::encodeName(download).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    const size_t size = size_t(QFileInfo(download).size());
    auto *page = static_cast<volatile char *>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    ASSERT_NE(static_cast<void *>(const_cast<char *>(page)), MAP_FAILED);
    const auto unmap = qScopeGuard([&] { ::munmap(const_cast<char *>(page), size); });
    // written once before the checks (the file's times move now), the page stays writable
    page[0] = page[0];

    setKnobs({});
    m_boxes.clear();
    // once the group's first file is in, every check is behind: a byte changes through the mapping
    ASSERT_TRUE(startActingOnceTheFirstFileIsIn([&] {
        page[0] = 'X';
        return true;
    }));
    expectTheGroupTakenBackForAChangedDownload();
}

// freshen.ini with a second name: the window neither narrows the other
// name's file as it opens nor writes through it as it closes; the settings
// it writes back take the name as a new file of the owner's alone.
TEST_F(FreshenE2E, SettingsWithASecondNameAreWrittenBackAsAFileOfTheirOwn)
{
    const QString ini = m_install + "/freshen.ini";
    const QString other = dir().file("other-name.ini");
    const QByteArray text = readFile(ini);
    ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(other).constData()), 0);
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(other, readable));
    openForm();
    m_form->FormDestroy();
    EXPECT_EQ(readFile(other), text);
    EXPECT_EQ(QFileInfo(other).permissions() & readable, readable);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(ini).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::IniFile written(ini);
    EXPECT_EQ(written.readString("Options", "Password"), "update");
    EXPECT_TRUE(written.sectionExists("Window"));
    // it said why it left the rights as they were
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].endsWith(QStringLiteral("у него 2 имени (жесткие ссылки)"))) << m_boxes[0].toStdString();
}

// "Установить" pressed by keys, and a key pressed again while the run has
// the buttons off: the keyboard is held by a control that ends nothing, so
// the second Space neither stops the check or the update nor closes the
// window, and the keyboard is back on the window's buttons afterwards.
TEST_F(FreshenE2E, AKeyPressedAgainWhileARunHasTheButtonsOffStopsNothing)
{
    const struct {
        const char *name;
        Qt::Key start;
    } cases[] = {{"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_form.reset();
        QDir(m_install).removeRecursively();
        QDir().mkpath(m_install);
        writeIni();
        m_boxes.clear();
        auto &form = openForm();
        bool terminated = false;
        QObject::connect(&form, &TFreshenMainForm::terminateRequested, [&] { terminated = true; });
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto *check = find<QAbstractButton>("CheckBtn");
        auto *start = find<QAbstractButton>("StartBtn");
        ASSERT_EQ(QApplication::focusWidget(), check);
        // the user's next Space, typed while the check or the update runs, goes where the keyboard is
        int pressedWhileBusy = 0;
        bool pressedThisRun = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pressedThisRun || !form.Engine().Busy())
                return;
            pressedThisRun = true;
            ++pressedWhileBusy;
            QWidget *at = QApplication::focusWidget();
            QTest::keyClick(at ? at : static_cast<QWidget *>(&form), Qt::Key_Space);
        });
        watch.start(0);
        QTest::keyClick(check, Qt::Key_Space);
        EXPECT_EQ(pressedWhileBusy, 1);
        ASSERT_EQ(find<QTreeWidget>("GFTree")->topLevelItemCount(), 2) << panel().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), check);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), start);
        pressedThisRun = false;
        QTest::keyClick(start, c.start);
        watch.stop();
        EXPECT_EQ(pressedWhileBusy, 2);
        EXPECT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
        EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
        EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
        EXPECT_FALSE(terminated);
        EXPECT_TRUE(form.isVisible());
        // nothing is left to install: the keyboard is on "Проверить обновления"
        EXPECT_FALSE(start->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), check);
    }
}

// Run as root, a replaced file and its backup keep the old file's owner and
// group with its setuid and setgid bits, whoever they are.
TEST_F(FreshenE2E, AReplacedFileAndItsBackupKeepTheOldOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file another owner: the owner cases are skipped, not run";
    const struct {
        const char *path;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } olds[] = {
        {"prog.bin", 65534, 65534, 04755},  // setuid nobody
        {"lib/data.txt", 0, 50, 02755},     // setgid staff
        {"doc/a.txt", 0, 4, 0640},          // of the group adm
        {"doc/a.txt.sig", 4321, 100, 0644}, // of the group users, an owner without a name
    };
    for (const auto &o : olds) {
        writeFile(m_install + "/" + o.path, "the old file\n");
        const QByteArray p = QFile::encodeName(m_install + "/" + o.path);
        ASSERT_EQ(::chown(p.constData(), o.uid, o.gid), 0) << o.path;
        ASSERT_EQ(::chmod(p.constData(), o.mode), 0) << o.path;
    }
    openForm();
    click("CheckBtn");
    click("StartBtn");
    ASSERT_EQ(panel(), QStringLiteral("Все обновления установлены успешно")) << m_boxes.join('\n').toStdString();
    EXPECT_EQ(readFile(m_install + "/prog.bin"), programBytes());
    for (const auto &o : olds)
        for (const QString &at : {m_install, m_install + "/Backup"}) {
            const QString path = at + "/" + o.path;
            SCOPED_TRACE(path.toStdString());
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, o.uid);
            EXPECT_EQ(st.st_gid, o.gid);
            EXPECT_EQ(st.st_mode & 07777, o.mode) << std::oct << (st.st_mode & 07777);
        }
    EXPECT_EQ(readFile(m_install + "/Backup/prog.bin"), "the old file\n");
}

// A replaced file's access ACL goes with it, to the new file and to its
// backup: a named user keeps his rights and the group its own (read), where
// the mode alone, whose group bits are the ACL's mask, would let the group
// write the file. Where the new file cannot have it (the update folder on a
// file system without ACLs), the file does not go in, named with why, and
// the old one stays with its ACL.
TEST_F(FreshenE2E, AReplacedFileKeepsItsAccessAcl)
{
    const QString old = m_install + "/doc/a.txt";
    constexpr quint32 kAny = 0xffffffffu;
    // user::rw-, user:65534:rw-, group::r--, mask::rw-, other::r--
    const QByteArray acl = aclValue({{0x01, 6, kAny}, {0x02, 6, 65534}, {0x04, 4, kAny}, {0x10, 6, kAny}, {0x20, 4, kAny}});
    const QString noAcl = dir().file("no-acl");
    struct Case {
        const char *name;
        QString updateDir; // empty: the default
        bool installed;
    };
    const Case cases[] = {{"the update folder beside the installation", QString(), true},
                          {"the update folder on a file system without ACLs", noAcl, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_form.reset();
        QDir(m_install).removeRecursively();
        writeIni(c.updateDir.isEmpty() ? QString() : "UpdateDir=" + c.updateDir + "\r\n");
        writeFile(old, "the old file\n");
        ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0664), 0);
        if (::lsetxattr(QFile::encodeName(old).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
            GTEST_SKIP() << "the file system here keeps no ACLs: " << std::strerror(errno);
        const QByteArray stored = aclAt(old);
        ASSERT_FALSE(stored.isEmpty());
        std::function<void()> unmount;
        if (!c.updateDir.isEmpty()) {
            // ramfs keeps no extended attributes, so no ACL; mounted in a namespace of the test's own
            QDir().mkpath(c.updateDir);
            if (const QString why = testsupport::enterOwnMountNamespace(); !why.isEmpty())
                GTEST_SKIP() << "no mount namespace of the test's own can be made here: " << why.toStdString();
            if (::mount("ramfs", QFile::encodeName(c.updateDir).constData(), "ramfs", 0, "mode=0755") != 0)
                GTEST_SKIP() << "a file system without ACLs cannot be mounted here: " << std::strerror(errno);
            unmount = [&] { ::umount2(QFile::encodeName(c.updateDir).constData(), MNT_DETACH); };
        }
        const auto release = qScopeGuard([&] {
            if (unmount)
                unmount();
        });
        m_boxes.clear();
        openForm();
        click("CheckBtn");
        click("StartBtn");
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(old).constData(), &st), 0);
        EXPECT_EQ(aclAt(old), stored);
        // the group's bits show the mask: the named user's write, not the group's
        EXPECT_EQ(st.st_mode & 07777, 0664u) << std::oct << (st.st_mode & 07777);
        if (c.installed) {
            EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
            EXPECT_EQ(installed("doc/a.txt"), "new description\r\n");
            EXPECT_EQ(aclAt(m_install + "/Backup/doc/a.txt"), stored);
            EXPECT_EQ(readFile(m_install + "/Backup/doc/a.txt"), "the old file\n");
        } else {
            ASSERT_FALSE(m_boxes.isEmpty());
            EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл doc/a.txt не установлен: список прав доступа (ACL) файла %1 не переносится на новый файл: ")
                                                  .arg(old)))
                << m_boxes[0].toStdString();
            EXPECT_EQ(installed("doc/a.txt"), "the old file\n");
        }
        m_form.reset();
    }
}

// A download gets the access ACL that the default ACL of its folder gives
// (here one that lets another user write); what goes in takes the ACL of the
// file it replaces and no other: installed over a file without one, or where
// nothing stood, it has none.
TEST_F(FreshenE2E, AFileInstalledOverOneWithoutAnAclOrAsNewHasNone)
{
    constexpr quint32 kAny = 0xffffffffu;
    // user::rwx, user:65534:rwx, group::r-x, mask::rwx, other::r-x
    const QByteArray lets = aclValue({{0x01, 7, kAny}, {0x02, 7, 65534}, {0x04, 5, kAny}, {0x10, 7, kAny}, {0x20, 5, kAny}});
    QDir().mkpath(m_install + "/Updates");
    ASSERT_EQ(::chmod(QFile::encodeName(m_install + "/Updates").constData(), 0755), 0);
    if (::setxattr(QFile::encodeName(m_install + "/Updates").constData(), "system.posix_acl_default", lets.constData(), size_t(lets.size()), 0) != 0)
        GTEST_SKIP() << "the file system here keeps no ACLs: " << std::strerror(errno);
    // a file made there takes an ACL
    writeFile(m_install + "/Updates/probe", "x");
    ASSERT_FALSE(aclAt(m_install + "/Updates/probe").isEmpty());
    QFile::remove(m_install + "/Updates/probe");
    writeFile(m_install + "/doc/a.txt", "the old file\n");
    ASSERT_TRUE(aclAt(m_install + "/doc/a.txt").isEmpty());
    openForm();
    click("CheckBtn");
    click("StartBtn");
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join('\n').toStdString();
    const struct {
        const char *path;
        QByteArray bytes;
    } installedFiles[] = {{"doc/a.txt", "new description\r\n"}, {"prog.bin", programBytes()}, {"lib/data.txt", "data of the program\r\n"}};
    for (const auto &f : installedFiles) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(readFile(m_install + "/" + f.path), f.bytes);
        EXPECT_EQ(aclAt(m_install + "/" + f.path), QByteArray());
    }
}

// The signature that waits with the program file for the script is held to
// what an installed file is: when it cannot have the access ACL of the
// signature it replaces (the update folder on a file system without ACLs),
// it is not handed to the script, named with why, and the program file
// waits no more: its group is taken back and no script is written or run.
TEST_F(FreshenE2E, APostponedSignatureThatCannotHaveTheOldAclIsRefused)
{
    const QString noAcl = dir().file("no-acl");
    writeIni("UpdateDir=" + noAcl + "\r\n");
    const QString oldSig = m_install + "/prog.bin.sig";
    writeFile(oldSig, "the old signature\n");
    constexpr quint32 kAny = 0xffffffffu;
    // user::rw-, user:65534:r--, group::r--, mask::r--, other::r--
    const QByteArray acl = aclValue({{0x01, 6, kAny}, {0x02, 4, 65534}, {0x04, 4, kAny}, {0x10, 4, kAny}, {0x20, 4, kAny}});
    if (::lsetxattr(QFile::encodeName(oldSig).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
        GTEST_SKIP() << "the file system here keeps no ACLs: " << std::strerror(errno);
    // ramfs keeps no extended attributes, so no ACL; mounted in a namespace of the test's own
    QDir().mkpath(noAcl);
    if (const QString why = testsupport::enterOwnMountNamespace(); !why.isEmpty())
        GTEST_SKIP() << "no mount namespace of the test's own can be made here: " << why.toStdString();
    if (::mount("ramfs", QFile::encodeName(noAcl).constData(), "ramfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "a file system without ACLs cannot be mounted here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(noAcl).constData(), MNT_DETACH); });
    // the program file cannot be replaced now (a folder stands in its place): it is to wait for the script
    QDir().mkpath(m_install + "/prog.bin/busy");
    openForm();
    m_form->SetOwnProgramName("PROG.BIN");
    click("CheckBtn");
    click("StartBtn");
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Файл prog.bin.sig не установлен: список прав доступа (ACL) файла %1 не переносится на новый файл: ").arg(oldSig)))
        << m_boxes.join('\n').toStdString();
    EXPECT_NE(statusOf("prog.bin"), QStringLiteral("установка отложена"));
    EXPECT_NE(statusOf("prog.bin.sig"), QStringLiteral("установка отложена"));
    m_form->FormDestroy();
    m_form.reset();
    EXPECT_TRUE(m_started.isEmpty()) << m_started.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_install + "/movefile.sh"));
    EXPECT_EQ(readFile(oldSig), "the old signature\n");
    EXPECT_EQ(aclAt(oldSig), acl);
}

// A download that gets a second name after its checks (through which its
// holder would write the installed program later) is not moved in: the file
// is compared as it stands, its names included, with the one that was
// checked, not only its bytes; its group is taken back.
TEST_F(FreshenE2E, ADownloadGivenASecondNameAfterItsChecksIsNotInstalled)
{
    const QString download = m_install + "/Updates/lib/data.txt";
    const QString second = dir().file("second-name");
    openForm();
    click("CheckBtn");
    // once the group's first file is in, every check is behind: the next download gets a second name
    ASSERT_TRUE(startActingOnceTheFirstFileIsIn(
        [&] { return ::link(QFile::encodeName(download).constData(), QFile::encodeName(second).constData()) == 0; }));
    expectTheGroupTakenBackForAChangedDownload();
}
