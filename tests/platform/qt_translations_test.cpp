// Qt's own texts (standard buttons, file dialogs) in Russian once the
// programs' loader has run, and a program that goes on, with a line in the
// log, when the translation file is missing or damaged.
#include "platform/qt_translations.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

namespace {

QStringList *g_log = nullptr;

class QtTranslations : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &log;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (g_log)
                *g_log << m;
        });
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        g_log = nullptr;
        // the next test starts with Qt's own English texts
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    static QString cancelText()
    {
        QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

    QStringList log;

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Before, every program showed "Cancel", "Save As" and "Look in:" in its
// Russian windows.
TEST_F(QtTranslations, TheLoaderPutsQtsOwnTextsInRussian)
{
    ASSERT_EQ(cancelText(), QStringLiteral("Cancel"));
    ASSERT_TRUE(platform::installQtTranslations()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.isEmpty());

    EXPECT_EQ(cancelText(), QStringLiteral("Отмена"));
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Текст"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));

    QFileDialog save;
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    auto *lookIn = save.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
    EXPECT_FALSE(lookIn->text().contains(QLatin1String("Look")));
    auto *fileType = save.findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
    ASSERT_NE(fileType, nullptr);
    EXPECT_FALSE(fileType->text().contains(QLatin1String("Files of type")));

    // pictures of both, where TARVO_SCREENSHOT_DIR names a folder
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        save.setWindowTitle(QStringLiteral("Экспорт пределов цен"));
        save.setNameFilter(QStringLiteral("Файлы DBF (*.dbf)"));
        save.resize(640, 420);
        save.show();
        QTest::qWait(200);
        EXPECT_TRUE(save.grab().save(QDir(shots).filePath(QStringLiteral("qt_file_dialog_ru.png"))));
        box.show();
        QTest::qWait(100);
        EXPECT_TRUE(box.grab().save(QDir(shots).filePath(QStringLiteral("qt_message_box_ru.png"))));
    }
}

// Without the file (a set-up that did not install it) or with a damaged one,
// the program keeps Qt's English texts and goes on; the log says why.
TEST_F(QtTranslations, AMissingOrDamagedFileLeavesQtsTextsAndLogsALine)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(platform::installQtTranslations(dir.path()));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(dir.file(QStringLiteral("qtbase_ru.qm")))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("missing")));

    log.clear();
    dir.write(QStringLiteral("qtbase_ru.qm"), QByteArray("not a translation file at all"));
    EXPECT_FALSE(platform::installQtTranslations(dir.path()));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QLatin1String("cannot be read"))) << log[0].toStdString();

    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}
