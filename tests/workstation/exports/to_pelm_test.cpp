// The timed pipe-separated export: the file's bytes, its name, the settings
// and what the window says after a good and a failed run.
#include "workstation/exports/ToPelm.h"

#include "platform/codepage.h"
#include "platform/format.h"
#include "support/temp_dir.h"
#include "workstation/shell/user_settings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace workstation;

namespace {

// Builds one row whose text carries spaces at both ends, which the file drops (see the expected
// "D|" field). It has twelve numbers, where zeros become empty fields. Its time and stamp give the
// header and the file name.
TPelmRow exampleRow()
{
    TPelmRow r;
    r.Text = QStringLiteral(" ОФЗ 26207 ");
    r.Nums = {101.5, 0, -1.5, 2, 3.25, 0, 0, 0, 0, 0, 0, 1};
    r.Time = platform::encodeTime(10, 15, 0, 0);
    r.Stamp = platform::encodeDate(2023, 3, 15) + platform::encodeTime(14, 30, 5, 0);
    return r;
}

// The third money row shows how fractions are rounded in the "M" lines: 1.4, 2.6 and -3.5 come out
// as 1, 3 and -4.
const std::array<TPelmMoney, 4> kMoney{{{1500, -20, 300}, {0, 0, 0}, {1.4, 2.6, -3.5}, {7, 8, 9}}};

TEST(ToPelm, FileFollowsTheFormat)
{
    TPelmRow noTime = exampleRow();
    noTime.Time = 0;
    // With Time 0 the time field is empty. The field sits between the sixth and the seventh
    // number, so the row ends "||||||1.00|" instead of "10:15:00||||||1.00|".
    const QByteArray text = PelmFileText({exampleRow(), noTime}, kMoney);
    const QByteArray d = "D|" + platform::toCp866(QStringLiteral("ОФЗ 26207")) + "|101.50||-1.50|2.00|3.25||";
    EXPECT_EQ(text, "T|15.03.23|TARVo Trading Info|14:30:05|\r\n"
                    "M|1111000|1500|-20|300|\r\n"
                    "M|2111000|0|0|0|\r\n"
                    "M|3111000|1|3|-4|\r\n"
                    "M|4111000|7|8|9|\r\n" +
                        d + "10:15:00||||||1.00|\r\n" + d + "||||||1.00|\r\n");
    // The name is the stamp's hours, minutes and seconds plus ".vb": 14:30:05 gives "143005.vb".
    EXPECT_EQ(PelmFileName(exampleRow().Stamp), QStringLiteral("143005.vb"));
}

class ToPelmWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.SetPath(dir.file("user.ini"));
        settings.WriteString("Files", "Pelm Info Folder", dir.path());
    }
    // The interval is written to the settings before the form exists, because FormCreate reads it
    // from there.
    std::unique_ptr<TToPelmForm> make(int interval)
    {
        settings.WriteInteger("Timer", "Pelm Info Interval", interval);
        auto f = std::make_unique<TToPelmForm>(&settings);
        f->RunProc = [] { return std::optional<std::vector<TPelmRow>>(std::vector<TPelmRow>{exampleRow()}); };
        // Part 23 gets the first money row and any other part gets the second.
        f->GetMoney = [](int32_t part) { return std::optional<TPelmMoney>(kMoney[part == 23 ? 0 : 1]); };
        f->FormCreate();
        return f;
    }
    testsupport::TempDir dir;
    UserSettings settings;
};

TEST_F(ToPelmWindow, IntervalFromTheSettingsIsKeptOnlyInItsRange)
{
    // Stored values outside 5..300 fall back to 5, even when they lie just above the top, as 301
    // does.
    for (const auto &[stored, used] : {std::pair{300, 300}, {301, 5}, {4, 5}, {60, 60}}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(make(stored)->IntervalSec, used);
    }
}

TEST_F(ToPelmWindow, StartWritesSettingsAndEachRunAFileOrSaysError)
{
    auto f = make(10);
    EXPECT_EQ(f->Folder, dir.path() + QLatin1Char('/')) << "a folder without its separator gets one";
    EXPECT_TRUE(f->TimeLabel->text().isEmpty());
    QTest::mouseClick(f->StartButton, Qt::LeftButton);
    EXPECT_EQ(f->StartButton->text(), QStringLiteral("Стоп"));
    EXPECT_TRUE(f->WriteTimer->isActive());
    // The interval is set in seconds and the timer counts in milliseconds: 10 becomes 10000.
    EXPECT_EQ(f->WriteTimer->interval(), 10000);
    EXPECT_FALSE(f->FolderEdit->isEnabled());

    ASSERT_TRUE(f->WriteTimerTimer());
    EXPECT_EQ(f->TimeLabel->text(), QStringLiteral("Последний файл: 14:30:05"));
    EXPECT_TRUE(dir.read("143005.vb").startsWith("T|15.03.23|"));
    EXPECT_TRUE(f->WriteTimer->isActive()) << "the timer runs again after each file";

    // A folder the file cannot be put in: no file is reported.
    f->FolderEdit->setText(dir.file("missing/sub"));
    // The missing folder is not created, so the run returns false and the label reads "Ошибка"
    // instead of a time. The timer keeps running.
    f->FolderEditChange();
    EXPECT_FALSE(f->WriteTimerTimer());
    EXPECT_EQ(f->TimeLabel->text(), QStringLiteral("Последний файл: Ошибка"));
    EXPECT_TRUE(f->WriteTimer->isActive());

    // The second click stops the timer, puts back the start label and clears the time label.
    QTest::mouseClick(f->StartButton, Qt::LeftButton);
    EXPECT_EQ(f->StartButton->text(), QStringLiteral("Старт"));
    EXPECT_FALSE(f->WriteTimer->isActive());
    EXPECT_TRUE(f->TimeLabel->text().isEmpty());
}

} // namespace
