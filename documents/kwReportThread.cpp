/*
 * Runs report preparation on a worker thread that the window drives through one lock and condition
 * variable. Execute sleeps until Signal, loads the template when a reload is set, prepares the
 * report and reports the outcome; during preparation the report's dialog callback lands in
 * DialogShow, which shows pages through Synchronize and parks in WaitDialog until ReleaseDialog or
 * Stop. Synchronize posts a call to the window thread and waits on the same condition variable, so
 * Stop ends its waits too, except for a window call already running. ReportPrepared and
 * ReportFailed are called directly on the report thread.
 */
#include "documents/kwReportThread.h"

#include "documents/template_report.h"

#include <stdexcept>

namespace documents {

TkwReportThread::TkwReportThread(TemplateReport *report, Window window)
    : m_report(report), m_window(std::move(window))
{
    // The callback is set before the thread starts, so a run always finds it; m_thread is the last
    // member, so every other member is ready when Execute begins.
    m_report->OnDialogShow = [this](TemplateReport &r, int page) { DialogShow(r, page); };
    m_thread = std::thread([this] { Execute(); });
}

TkwReportThread::~TkwReportThread()
{
    // Stop first, so a thread parked in any wait returns and Join cannot hang on it.
    Stop();
    Join();
}

void TkwReportThread::Signal()
{
    std::lock_guard lock(m_lock);
    // m_wake stays set until Execute takes it, so a Signal during a run starts one more run after
    // it.
    m_wake = true;
    m_cv.notify_all();
}

void TkwReportThread::SetSelection(int reportId, const QString &templateFile)
{
    std::lock_guard lock(m_lock);
    m_reportId = reportId;
    m_templateFile = templateFile;
}

void TkwReportThread::SetReloadTemplate(bool on)
{
    std::lock_guard lock(m_lock);
    m_reload = on;
}

bool TkwReportThread::ReloadTemplate() const
{
    std::lock_guard lock(m_lock);
    return m_reload;
}

void TkwReportThread::SetParticipantChoice(bool on)
{
    std::lock_guard lock(m_lock);
    m_participantChoice = on;
}

bool TkwReportThread::ParticipantChoice() const
{
    std::lock_guard lock(m_lock);
    return m_participantChoice;
}

void TkwReportThread::SetDialogAnswer(int answer)
{
    std::lock_guard lock(m_lock);
    m_answer = answer;
}

int TkwReportThread::DialogAnswer() const
{
    std::lock_guard lock(m_lock);
    return m_answer;
}

void TkwReportThread::ReleaseDialog()
{
    std::lock_guard lock(m_lock);
    if (!m_dialogWaiting)
        return; // nobody waits: the release is dropped
    m_released = true;
    m_cv.notify_all();
}

bool TkwReportThread::DialogWaiting() const
{
    std::lock_guard lock(m_lock);
    return m_dialogWaiting;
}

bool TkwReportThread::ReportIdle() const
{
    std::lock_guard lock(m_lock);
    // A run parked on a dialog page counts as idle: it touches the report only after the window
    // answers.
    return !m_busy || m_dialogWaiting;
}

void TkwReportThread::Stop()
{
    std::lock_guard lock(m_lock);
    m_stop = true;
    m_cv.notify_all();
}

bool TkwReportThread::Stopped() const
{
    std::lock_guard lock(m_lock);
    return m_stop;
}

int TkwReportThread::ReportID() const
{
    std::lock_guard lock(m_lock);
    return m_reportId;
}

void TkwReportThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TkwReportThread::WaitDialog()
{
    std::unique_lock lock(m_lock);
    m_dialogWaiting = true;
    // Returns on a release or on Stop; m_released is cleared afterwards, so each later wait needs
    // a release of its own.
    m_cv.wait(lock, [this] { return m_released || m_stop; });
    m_dialogWaiting = false;
    m_released = false;
}

bool TkwReportThread::Synchronize(const std::function<void()> &fn)
{
    struct Call {
        bool running = false;
        bool done = false;
        bool cancelled = false;
    };
    // The call state and the sync are shared with the posted lambda, so it stays valid if this
    // side gives up or the object is destroyed first.
    auto call = std::make_shared<Call>();
    m_window.Post([sync = m_sync, call, &fn] {
        {
            std::lock_guard lock(sync->lock);
            // Checked under the same lock that sets cancelled, so a cancelled call never touches
            // fn, which refers to this frame.
            if (call->cancelled)
                return;
            call->running = true;
        }
        fn();
        std::lock_guard lock(sync->lock);
        call->done = true;
        sync->cv.notify_all();
    });
    std::unique_lock lock(m_lock);
    // a call the window thread has started is always waited for: fn lives here
    m_cv.wait(lock, [&] { return call->done || (m_stop && !call->running); });
    // Still under m_lock, so the posted lambda either saw running set before this or will see
    // cancelled.
    if (!call->done)
        call->cancelled = true;
    return call->done;
}

void TkwReportThread::DialogShow(TemplateReport &report, int page)
{
    if (page > 0) {
        LaterPageShow(report, page);
        return;
    }
    // Reset on every first page; LaterPageShow reads it to decide whether later pages are shown or
    // answered as the first one was.
    m_answeredByItself = false;
    if (!Synchronize(m_window.ShowDialogPage))
        return;
    bool reload = false, choice = false;
    {
        std::lock_guard lock(m_lock);
        if (m_stop)
            return;
        reload = m_reload;
        choice = m_participantChoice;
    }
    if (reload) {
        // an output button or a new selection came while the page was made
        WaitDialog();
        return;
    }
    bool chosen = false;
    if (choice && !Synchronize([&] { chosen = m_window.ParticipantsChosen(); }))
        return;
    // With participants chosen, the page is answered 1 without user input; otherwise the user's
    // answer is awaited.
    if (chosen) {
        SetDialogAnswer(1);
        m_answeredByItself = true;
    } else {
        WaitDialog();
    }
    if (Stopped())
        return;
    if (choice) {
        int part = 0;
        // Each run on a chosen participant takes that participant off "Выбраны" and passes its id
        // as PartID; 0 when none is left.
        if (!Synchronize([&] { part = m_window.PopFirstSelected(); }))
            return;
        report.SetVariable(QStringLiteral("PartID"), part);
    }
    const int answer = DialogAnswer();
    report.ModalResult = answer;
    // Only a positive answer closes the page; 0 leaves it shown.
    if (answer > 0)
        Synchronize(m_window.CloseDialogPage);
}

// A later page waits for its own answer in a window of its own (the runs
// for chosen participants answer it as they answered the first page).
void TkwReportThread::LaterPageShow(TemplateReport &report, int page)
{
    if (Stopped())
        return;
    // Either window callback may be empty; the page is then not shown or not closed, but the
    // answer is still awaited.
    if (!m_answeredByItself) {
        if (m_window.ShowPageWindow && !Synchronize([&] { m_window.ShowPageWindow(page); }))
            return;
        WaitDialog();
        if (Stopped())
            return;
        if (m_window.ClosePageWindow && !Synchronize([&] { m_window.ClosePageWindow(page); }))
            return;
    }
    report.ModalResult = DialogAnswer();
}

void TkwReportThread::Execute()
{
    for (;;) {
        int id = 0;
        QString file;
        bool reload = false;
        {
            std::unique_lock lock(m_lock);
            // The predicate catches a wake or stop set before the wait began.
            m_cv.wait(lock, [this] { return m_wake || m_stop; });
            m_wake = false;
            if (m_stop)
                return;
            id = m_reportId;
            file = m_templateFile;
            reload = m_reload;
            // A selection without a template file or with a non-positive id consumes the wake
            // without a run; m_busy stays false.
            if (file.isEmpty() || id <= 0)
                continue;
            m_busy = true;
        }
        if (reload) {
            // m_lastLoad persists between runs, so a failed load also skips SetReportVariables on
            // later runs until a reload succeeds.
            m_lastLoad = m_report->LoadFromFile(file);
            if (!Synchronize(m_window.HostDialogPage))
                return;
        }
        if (m_lastLoad && !Synchronize(m_window.SetReportVariables))
            return;
        // Cleared only after the page is hosted and the variables are set; a reload requested from
        // then on is seen by DialogShow.
        SetReloadTemplate(false);
        bool prepared = false;
        std::exception_ptr error;
        try {
            prepared = m_report->PrepareReport();
        } catch (...) {
            error = std::current_exception();
        }
        // Once stopped, the outcome is not passed to the window.
        if (Stopped())
            return;
        // a failure other than an unanswered page is told to the user
        if (!prepared && !error && !m_report->Cancelled())
            error = std::make_exception_ptr(std::runtime_error(m_report->LastError().toStdString()));
        // A report prepared but not answered 1 tells the window nothing.
        const bool printIt = prepared && m_report->ModalResult == 1;
        {
            std::lock_guard lock(m_lock);
            // Cleared before the window is told, so ReportIdle is already true while the window
            // handles the outcome.
            m_busy = false;
        }
        if (printIt)
            m_window.ReportPrepared();
        else if (!prepared)
            m_window.ReportFailed(error);
    }
}

} // namespace documents
