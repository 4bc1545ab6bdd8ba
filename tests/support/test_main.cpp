// Test entry point: an offscreen QApplication with the keys every window
// program installs, soft asserts that abort, and a home and working folder of
// the run's own, so that no test reads or writes the real user's settings or
// leaves files where it was started.
#include "platform/desktop_keys.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A modal answer a test set up and never used ends with that test: it must
// not answer a box of the next test, nor call into a test's locals gone.
class EndModalAnswers : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (!qApp)
            return;
        const auto waiting = qApp->findChildren<QTimer *>(QString::fromLatin1(testsupport::kModalAnswerTimer),
                                                          Qt::FindDirectChildrenOnly);
        for (QTimer *t : waiting) {
            t->stop();
            delete t;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVO_ABORT_ON_SOFT_ASSERT", "1");

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarvo-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home: %s\n", qPrintable(home.errorString()));
        return 2;
    }
    const QByteArray root = QFile::encodeName(home.path());
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    const QString work = home.path() + QStringLiteral("/work");
    if (!QDir().mkpath(work) || !QDir::setCurrent(work)) {
        std::fprintf(stderr, "cannot enter the working folder %s\n", qPrintable(work));
        return 2;
    }

    QApplication app(argc, argv);
    platform::installDesktopKeys();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndModalAnswers);
    return RUN_ALL_TESTS();
}
