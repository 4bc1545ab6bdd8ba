#pragma once

// Answers to the modal windows a test's keys open, that end with the test:
// each answer waits on a timer owned by the ScopedAnswers object, so an
// answer never given (the window did not come) is dropped with it and can
// never act on a later test's window or on this test's ended locals.

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace rptest {

class ScopedAnswers {
public:
    ScopedAnswers() = default;
    ScopedAnswers(const ScopedAnswers &) = delete;
    ScopedAnswers &operator=(const ScopedAnswers &) = delete;

    // Calls answer once on the next modal widget other than the one up now.
    void next(std::function<void(QWidget *)> answer)
    {
        auto *timer = new QTimer(&m_owner);
        QPointer<QWidget> before = QApplication::activeModalWidget();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, before, answer = std::move(answer)] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == before.data() || !modal->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            answer(modal);
        });
        timer->start();
    }
    // The object that ends every waiting answer (a context for other timers
    // of the test, too).
    QObject *owner() { return &m_owner; }

private:
    QObject m_owner;
};

} // namespace rptest
