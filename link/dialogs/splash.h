#pragma once

// The splash window shown while the start-up loads the PKI data and waits for
// the log-in, and the JPEG decoding of its picture.

#include "platform/result.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QProgressBar;
class QTimer;

namespace xlink {

// Decodes a baseline or progressive JPEG held in memory (libjpeg). A broken or
// truncated picture gives an error carrying libjpeg's reason; it never ends
// the program.
platform::Result<QImage> DecodeJpeg(const QByteArray &bytes);

// The picture that comes with the programs.
QByteArray SplashPictureBytes();

class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    // title: the application title (GetProgramTitle).
    explicit TfrmSplash(const QString &title, QWidget *parent = nullptr);
    ~TfrmSplash() override;

    QLabel *Image1 = nullptr;
    QLabel *lbTitle = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QLabel *Label1 = nullptr;
    QTimer *Timer = nullptr;

    // Why the picture is missing (empty when it was shown).
    QString PictureError() const { return m_pictureError; }
    // Puts another picture in place (a broken one leaves the frame empty).
    bool LoadPicture(const QByteArray &jpeg);

    void TimerTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormCreate(const QString &title);
    void FormShow();
    void FormHide();
    QString m_pictureError;
};

} // namespace xlink
