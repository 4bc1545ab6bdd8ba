#pragma once

// The workstation's whole main window against the simulated exchange: the
// window made as the program makes it (with the PKI update from the
// exchange's web service), the log-in dialogs answered by a LogOnScript, the
// wait for the end of the initial load, and the end of the program ready for
// the next start. Header-only: include it only from test programs that link
// the workstation library.
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/dialogs/load_and_check_cert.h"
#include "platform/startup_abort.h"
#include "support/demo_pki.h"
#include "support/logon_fixture.h"
#include "support/logon_script.h"
#include "support/modal_answer.h"
#include "support/trade_poll.h"
#include "workstation/GlobalData.h"
#include "workstation/Ral_main.h"
#include "workstation/TradeStream.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace testsupport {

class MainWindowFixture : public LogOnFixture {
protected:
    void clearProgramState() override { workstation::ClearGlobalData(); }
    void TearDown() override
    {
        w.reset();
        script.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LogOnFixture::TearDown();
    }
    // What the test installs into the new main window before its settings
    // (the modules' menu items and windows).
    virtual void install(workstation::TRal_mn &) {}

    // A new main window, not started, and a new script with its defaults.
    void makeWindow()
    {
        w = std::make_unique<workstation::TRal_mn>();
        install(*w);
        w->WorkDir = work.path();
        w->ExitTimeoutMs = 300;
        w->OnTerminate = [] {};
        w->MakePkiUpdater = [this](xlink::TCryptoPro *cp) -> std::unique_ptr<xlink::PkiPartUpdater> {
            return std::make_unique<xlink::WebPkiPartUpdater>(cp, QStringLiteral("/opt/tarvo/tarvo_tw"), pki);
        };
        QObject::connect(w.get(), &workstation::TRal_mn::initialLoadFinished, [this] { loaded = true; });
        script = std::make_unique<LogOnScript>();
    }
    // Makes the window and starts it with the script answering as user
    // (whose container has the user's name); false if the start failed.
    bool startAs(const QString &user, const QString &password)
    {
        makeWindow();
        script->user = user;
        script->container = user;
        script->passwords = {password};
        script->pin = DemoPki::pin(user);
        return w->StartUp({});
    }
    // True once the initial load ended (false if the program ended first).
    bool waitForLoad()
    {
        return QTest::qWaitFor([this] { return loaded || w->Terminated(); }, 20000) && loaded;
    }
    // Starts the workstation and logs in as user; true once the initial load
    // ended with the session's stream standing.
    bool logIn(const QString &user, const QString &password)
    {
        return startAs(user, password) && waitForLoad() && w->Stream();
    }
    // Asks the exchange for what changed (pollWhenAnswered). False when the
    // session has ended and left no stream (a log-on refused after a
    // reconnect, the program ended): a wait on the exchange then fails
    // instead of calling through it.
    bool poll()
    {
        workstation::TTradeStream *s = w ? w->Stream() : nullptr;
        if (s)
            pollWhenAnswered(*s);
        return s != nullptr;
    }

    // Ends the session as the user does: "&Выход", and the item of the exit dialog.
    void exitWith(int item)
    {
        answerNextModal([item](QWidget *m) {
            m->findChild<QRadioButton *>(QStringLiteral("RGr%1").arg(item))->click();
            m->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        w->Item(QStringLiteral("N27"))->trigger();
    }
    // The workstation goes as at the end of the program, ready for the next start.
    void endProgram()
    {
        w.reset();
        script.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        workstation::ClearGlobalData();
        xlink::ResetConfig();
        platform::clearStartupAbort();
        xlink::SetSingleInstanceFolder(work.file("lock"));
        loaded = false;
    }

    std::unique_ptr<workstation::TRal_mn> w;
    std::unique_ptr<LogOnScript> script;
    bool loaded = false;
};

} // namespace testsupport
