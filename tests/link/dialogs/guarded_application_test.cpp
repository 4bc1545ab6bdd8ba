// The window programs' application object (what the programs' main makes):
// an exception that escapes a click handler or a timer handler is shown in
// an error box and logged, and the program goes on with its window. The
// application object is one per process, so the program runs in a child
// process of this test that makes it as main does.
#include "link/dialogs/guarded_application.h"
#include "link/sqlrelay/ZAQDB.h"
#include "support/modal_answer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

const char *const kChildVariable = "TARVO_GUARDED_APPLICATION_CHILD";

// The child: a window whose button's handler throws the relay's error, a
// timer handler that throws another error, every error box answered with OK;
// it reports what it saw on stdout. Each step waits until the box of the step
// before has been answered, however long a loaded machine takes; the child's
// answer to a box may be held back (the variable's value in ms) as on a machine
// too busy to run its timers on time.
const char *const kAnswerDelayVariable = "TARVO_GUARDED_APPLICATION_ANSWER_DELAY_MS";

int guardedProgram()
{
    static int argc = 1;
    static char name[] = "tarvo_tw";
    static char *argv[] = {name, nullptr};
    xlink::TGuardedApplication app(argc, argv);
    QWidget window;
    auto *button = new QPushButton(QStringLiteral(">>"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] {
        ++clicks;
        throw xlink::EZAQException(nullptr, 56, QStringLiteral("Сервер закрыл соединение"));
    });
    window.show();
    QStringList boxes;
    QTimer answer;
    answer.setInterval(10);
    const int delayMs = qEnvironmentVariableIntValue(kAnswerDelayVariable);
    QPointer<QMessageBox> waiting;
    QElapsedTimer waitingSince;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box != waiting) {
            waiting = box;
            waitingSince.start();
        }
        if (waitingSince.elapsed() < delayMs)
            return;
        boxes << box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
    });
    answer.start();
    // a step waits until the boxes before it have been answered and closed
    const auto answered = [&boxes](int count) {
        return QTest::qWaitFor([&] { return boxes.size() >= count && !QApplication::activeModalWidget(); }, 30000);
    };
    QTimer::singleShot(0, &window, [&] {
        if (QTest::qWaitForWindowExposed(&window, 30000)) {
            QTest::mouseClick(button, Qt::LeftButton);
            if (answered(1)) {
                QTest::mouseClick(button, Qt::LeftButton);
                if (answered(2)) {
                    QTimer::singleShot(0, &window, [] { throw std::runtime_error("settings file unreadable"); });
                    answered(3);
                }
            }
        }
        std::printf("clicks=%d caught=%d window=%d\n", clicks, app.Caught(), window.isVisible() ? 1 : 0);
        for (const QString &b : boxes)
            std::printf("box=%s\n", qPrintable(b));
        std::fflush(stdout);
        QApplication::quit();
    });
    return QApplication::exec();
}

// Started as the child, the program runs before the tests' own main makes
// its application object.
[[maybe_unused]] const bool g_child = [] {
    if (qEnvironmentVariableIsSet(kChildVariable))
        std::exit(guardedProgram());
    return false;
}();

} // namespace

TEST(GuardedApplication, AnExceptionFromAHandlerIsShownAndLoggedAndTheProgramGoesOn)
{
    // at once, and with each box left up for a while before it is answered
    for (const char *delayMs : {"0", "600"}) {
        SCOPED_TRACE(std::string("answer after ") + delayMs + " ms");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kAnswerDelayVariable), QString::fromLatin1(delayMs));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An exception that unwinds through Qt's mouse-event delivery leaves Qt's
        // copy of the event's points behind (a few hundred bytes inside Qt per
        // exception): the child's exit is not checked for leaks, only its behaviour.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(180000)) << child.errorString().toStdString();
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
        // both clicks reached the handler: the window stayed and took the second
        EXPECT_TRUE(out.contains(QStringLiteral("clicks=2 caught=3 window=1"))) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("box=Ошибка|Сервер закрыл соединение")), 2) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("box=Ошибка|settings file unreadable"))) << out.toStdString();
        // and the log has each
        EXPECT_EQ(err.count(QStringLiteral("Сервер закрыл соединение")), 2) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("settings file unreadable"))) << err.toStdString();
    }
}

// The guarded call of the window code: what the work raises is logged with
// where it happened, the cleanup runs, and the box shows the error's own text
// (the relay's message, what() of any other); LoggedCall only logs.
TEST(GuardedCall, LogsCleansUpAndShowsWhatTheWorkRaised)
{
    testsupport::BoxRecorder boxes;
    QStringList log;
    static QStringList *sink = nullptr;
    sink = &log;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { *sink << m; });
    struct Case {
        const char *name;
        std::function<void()> work;
        QString text;
    };
    const Case cases[] = {
        {"relay", [] { throw xlink::EZAQException(nullptr, 56, QStringLiteral("Сервер закрыл соединение")); },
         QStringLiteral("Сервер закрыл соединение")},
        {"std", [] { throw std::runtime_error("settings file unreadable"); }, QStringLiteral("settings file unreadable")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        boxes.boxes.clear();
        int cleanups = 0;
        EXPECT_FALSE(xlink::GuardedCall(QStringLiteral("Окно"), nullptr, c.work, [&] { ++cleanups; }));
        EXPECT_EQ(cleanups, 1);
        EXPECT_EQ(log, QStringList{QStringLiteral("Окно: ") + c.text});
        EXPECT_EQ(boxes.texts(), QStringList{c.text});
        // a show function of the caller's takes the box's place
        QString shown;
        EXPECT_FALSE(xlink::GuardedCall(QStringLiteral("Окно"), nullptr, c.work, {},
                                        [&](const QString &text, QWidget *) { shown = text; }));
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(boxes.texts().size(), 1);
        log.clear();
        EXPECT_FALSE(xlink::LoggedCall(QStringLiteral("Поток"), c.work));
        EXPECT_EQ(log, QStringList{QStringLiteral("Поток: ") + c.text});
        EXPECT_EQ(boxes.texts().size(), 1);
    }
    // work that ends tells nobody
    log.clear();
    EXPECT_TRUE(xlink::GuardedCall(QStringLiteral("Окно"), nullptr, [] {}));
    EXPECT_TRUE(xlink::LoggedCall(QStringLiteral("Поток"), [] {}));
    EXPECT_TRUE(log.isEmpty());
    qInstallMessageHandler(previous);
}
