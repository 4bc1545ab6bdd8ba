#pragma once

#include "orders/Inp_or.h"

#include <QApplication>
#include <QObject>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

namespace testsupport {

// Answers each showing of the order dialog with the next act queued; a
// dialog an act leaves open is cancelled. The dialogs the workstation
// reopens by itself are answered as they come.
struct OrderDialogScript {
    std::deque<std::function<void(orders::TOrd_in &)>> acts;
    int answered = 0;
    bool answering = false;

    // Starts answering; the script stops with owner.
    void startScript(QObject *owner)
    {
        auto *timer = new QTimer(owner);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [this] {
            auto *d = qobject_cast<orders::TOrd_in *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || answering || acts.empty())
                return;
            answering = true;
            const auto act = acts.front();
            acts.pop_front();
            act(*d);
            if (d->isVisible())
                d->BBCancel->click();
            ++answered;
            answering = false;
        });
        timer->start();
    }
};

} // namespace testsupport
