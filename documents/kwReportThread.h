#pragma once

// TkwReportThread: the report thread of Report. It sleeps until Signal, then
// (re)loads the selected template, has the window host its dialog page,
// prepares the report and tells the window whether it is ready. While the
// page is shown it waits for the window's answer (RunReport, a cancel). Every
// field the two threads share lives in one state under one lock; waits test
// their condition, so a wake or an answer given while the thread is busy is
// not lost, and Stop ends every wait.

#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace documents {

class TemplateReport;

class TkwReportThread {
public:
    // What the thread needs of the window; each call runs on the window
    // thread and the report thread waits for it (unless the thread stops).
    struct Window {
        std::function<void()> HostDialogPage;
        // The first dialog page, in the window.
        std::function<void()> ShowDialogPage;
        std::function<void()> CloseDialogPage;
        // A later dialog page, in a window of its own whose buttons answer it.
        std::function<void(int page)> ShowPageWindow;
        std::function<void(int page)> ClosePageWindow;
        std::function<bool()> ParticipantsChosen;
        std::function<int()> PopFirstSelected;
        std::function<void()> SetReportVariables;
        // 0x401 (prepared and answered with OK) and 0x402 (failed or cancelled).
        std::function<void()> ReportPrepared;
        std::function<void(std::exception_ptr)> ReportFailed;
        // Queues fn to the window thread.
        std::function<void(std::function<void()> fn)> Post;
    };

    TkwReportThread(TemplateReport *report, Window window);
    ~TkwReportThread(); // Stop and join
    TkwReportThread(const TkwReportThread &) = delete;
    TkwReportThread &operator=(const TkwReportThread &) = delete;

    // Window side.
    void Signal();
    void SetSelection(int reportId, const QString &templateFile);
    void SetReloadTemplate(bool on);
    bool ReloadTemplate() const;
    void SetParticipantChoice(bool on);
    bool ParticipantChoice() const;
    void SetDialogAnswer(int answer);
    int DialogAnswer() const;
    // Releases the thread when, and only when, it waits for the page's answer.
    void ReleaseDialog();
    bool DialogWaiting() const;
    // The report is left alone: the thread waits for a wake or for the
    // page's answer. Only the window thread wakes or answers it, so the
    // report stays left alone while that thread works on it.
    bool ReportIdle() const;
    // Ends every wait and asks the loop to end; Join waits for it.
    void Stop();
    void Join();
    bool Stopped() const;
    int ReportID() const;

    // Runs fn on the window thread and waits for it; false (fn not run) when
    // the thread is stopped before the window thread starts it.
    bool Synchronize(const std::function<void()> &fn);

private:
    void Execute();
    void DialogShow(TemplateReport &report, int page);
    void LaterPageShow(TemplateReport &report, int page);
    void WaitDialog();

    TemplateReport *m_report;
    Window m_window;
    // The lock and its condition outlive the thread object: a call queued to
    // the window thread may run after it is gone and must find them.
    struct Sync {
        std::mutex lock;
        std::condition_variable cv;
    };
    std::shared_ptr<Sync> m_sync = std::make_shared<Sync>();
    std::mutex &m_lock = m_sync->lock;
    std::condition_variable &m_cv = m_sync->cv;
    bool m_wake = false;
    bool m_stop = false;
    bool m_dialogWaiting = false;
    bool m_busy = false; // between a wake and the end of that run
    bool m_released = false;
    bool m_reload = false;
    bool m_participantChoice = false;
    int m_answer = 0;
    int m_reportId = 0;
    QString m_templateFile;
    bool m_lastLoad = false;
    bool m_answeredByItself = false; // this run's first page was answered for a chosen participant
    std::thread m_thread;
};

} // namespace documents
