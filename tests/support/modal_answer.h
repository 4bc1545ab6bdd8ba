#pragma once

#include "platform/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// The timers of the answers still waiting carry this name: the tests' main
// stops them when a test ends, so that no answer outlives its test.
inline constexpr const char *kModalAnswerTimer = "testsupport.modalAnswer";

// Calls `answer` once on the next modal widget that opens after this call
// (the call itself returns at once; the box's own event loop runs the
// answer). Gives up after timeoutMs without a new modal widget.
inline void answerNextModal(std::function<void(QWidget *)> answer, int timeoutMs = 5000)
{
    auto *timer = new QTimer(qApp);
    timer->setObjectName(QString::fromLatin1(kModalAnswerTimer));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QPointer<QWidget> before = QApplication::activeModalWidget();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != before.data() && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// What a test saw of a box it answered.
struct SeenBox {
    bool seen = false;
    QString caption;
    QString text;
    QStringList buttons;   // object names, in order
    QString defaultButton; // object name
};

// Presses the button with that object name ("buttonOk", "buttonYes",
// "buttonNo", "buttonCancel"...) in the next modal box and records the box.
inline std::shared_ptr<SeenBox> clickInNextBox(const QString &buttonName, int timeoutMs = 5000)
{
    auto seen = std::make_shared<SeenBox>();
    answerNextModal(
        [seen, buttonName](QWidget *w) {
            seen->seen = true;
            seen->caption = w->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                seen->text = box->text();
                for (QAbstractButton *b : box->buttons())
                    seen->buttons << b->objectName();
                if (box->defaultButton())
                    seen->defaultButton = box->defaultButton()->objectName();
            }
            if (auto *button = w->findChild<QAbstractButton *>(buttonName))
                button->click();
            else
                w->close();
        },
        timeoutMs);
    return seen;
}

// While it lives, boxes are recorded and not shown; each is answered with
// the next queued answer, or with `fallback` when none is queued.
class BoxRecorder {
public:
    explicit BoxRecorder(platform::BoxButton fallback = platform::BoxButton::Ok) : m_fallback(fallback)
    {
        m_previous = platform::setMessageBoxHook([this](const platform::BoxRequest &r) {
            boxes.push_back(r);
            if (m_answers.empty())
                return m_fallback;
            const platform::BoxButton a = m_answers.front();
            m_answers.pop_front();
            return a;
        });
    }
    ~BoxRecorder() { platform::setMessageBoxHook(m_previous); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    void queueAnswer(platform::BoxButton answer) { m_answers.push_back(answer); }
    QStringList texts() const
    {
        QStringList out;
        for (const platform::BoxRequest &r : boxes)
            out << r.text;
        return out;
    }

    std::vector<platform::BoxRequest> boxes;

private:
    platform::BoxButton m_fallback;
    std::deque<platform::BoxButton> m_answers;
    platform::MessageBoxHook m_previous;
};

} // namespace testsupport
