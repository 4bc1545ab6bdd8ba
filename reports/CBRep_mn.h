#pragma once

// TCBRep_mn: the central bank's fixed-width files of one day, the futures
// contracts and the day session in currency and securities, written in the
// DOS code page straight from the report procedures.

#include "reports/RepFrame.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace reports {

class TCBRep_mn : public QWidget {
    Q_OBJECT
public:
    // commonReps: the folder of the proposals (never changed here).
    explicit TCBRep_mn(const QString *commonReps, QWidget *parent = nullptr);
    ~TCBRep_mn() override;

    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr; // day session
    QPushButton *Button2 = nullptr; // futures

    // The save dialog, filter "*.txt" (tests replace it); empty for Cancel.
    std::function<QString(const QString &proposal)> SaveDialog1;
    // Shown in the program's error box.
    void ShowError(const QString &text) { ShowReportError(text, this); }

    void FormShow();
    void Button1Click();
    void Button2Click();

private:
    void write(bool futures);
    const QString *m_folder;
};

TCBRep_mn *CBRep_mn();
TCBRep_mn *OpenTCBRep_mn(QWidget *mdiParent, const QString *commonReps);

} // namespace reports
