#pragma once

// TTARVOFil_mn: sends a client report in XML to the exchange's report
// database. The file is checked to be XML, the user's upload code gives the
// size limit, the report is registered with its name, CRC-32 and size, and
// the file travels as uuencoded lines, one procedure call per line.

#include "reports/RepFrame.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace reports {

class TTARVOFil_mn : public QWidget {
    Q_OBJECT
public:
    explicit TTARVOFil_mn(QWidget *parent = nullptr);
    ~TTARVOFil_mn() override;

    QPushButton *Button1 = nullptr; // "Передать файлы ДОРН"
    QPushButton *Button2 = nullptr; // "Выход"

    // The open dialog (tests replace it); empty for Cancel.
    std::function<QString()> OpenDialog1;
    // Shown in the program's error box.
    void ShowError(const QString &text) { ShowReportError(text, this); }

    enum class TUpload { Cancelled,
                         NotXml,
                         TooLarge,
                         Refused,
                         Duplicate,
                         Sent,
                         Failed };
    TUpload LastUpload() const { return m_last; }

    void Button1Click();
    void Button2Click();
    // Stores the lines of the file under the report id and closes the upload;
    // false (nothing stored or closed) for a report id that is not positive.
    // waitEnds runs before the box that tells the end (the upload's wait box
    // goes first).
    bool StoreFileLines(int uploadCode, const QString &fileName, int reportId,
                        const std::function<void()> &waitEnds = {});

private:
    TUpload upload(const QString &fileName);
    TUpload m_last = TUpload::Cancelled;
};

TTARVOFil_mn *TARVOFil_mn();
TTARVOFil_mn *OpenTARVOFil_mn(QWidget *mdiParent);

} // namespace reports
