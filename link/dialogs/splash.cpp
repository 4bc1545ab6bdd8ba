/*
 * Decodes the splash picture with libjpeg into a QImage and shows it in a frameless dialog with a
 * title, a looping progress bar and a status line. DecodeJpeg passes the bytes to decodeInto,
 * which replaces libjpeg's fatal error handler with a longjmp back into itself, so a broken
 * picture becomes an error result instead of ending the process. The constructor builds the
 * widgets, loads the picture and calls FormCreate, which starts the 100 ms timer that moves the
 * bar; showing the dialog resets the bar and hiding it stops the timer.
 */
#include "link/dialogs/splash.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace xlink {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return;
// the default one ends the process. Ours jumps back to the decoder with the
// library's message.
struct JpegError {
    // pub must stay the first member: cinfo->err points at it, and jpegErrorExit casts that
    // pointer back to the whole JpegError to reach jump and message.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Filled by format_message just before the jump; decodeInto copies it out to the caller's
    // buffer.
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Goes back into decodeInto's setjmp with value 1, so its error branch runs; control never
    // returns to libjpeg.
    std::longjmp(err->jump, 1);
}

// Warnings and traces would otherwise be printed to stderr; they are dropped here, but libjpeg
// still counts warnings in num_warnings, which decodeInto reads after decoding.
extern "C" void jpegNoOutput(j_common_ptr) {}

// Zero or more than 8192 pixels on either side is refused after the header, before any memory for
// the picture is taken.
constexpr int kMaxSide = 8192; // the splash picture is far smaller; refuse giants

// Everything that setjmp may come back to lives in plain C data: no object
// with a destructor is created between setjmp and the end of decoding.
bool decodeInto(const unsigned char *data, unsigned long size, QImage *out, char *message)
{
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    // jpeg_std_error fills in every default handler; the two replaced below must be in place
    // before the first call that can fail.
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpegErrorExit;
    jerr.pub.output_message = jpegNoOutput;
    jerr.message[0] = '\0';
    // setjmp gives 0 on this first pass; it gives nonzero only when jpegErrorExit jumps back, and
    // then the library's message is copied out and the decoder freed.
    if (setjmp(jerr.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", jerr.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Reads straight from the caller's bytes, which must stay valid until the decoder is
    // destroyed.
    jpeg_mem_src(&cinfo, data, size);
    // TRUE demands an image; a file without one, or a broken header, ends in the setjmp branch.
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
        cinfo.image_height > kMaxSide) {
        std::snprintf(message, JMSG_LENGTH_MAX, "picture size %ux%u out of range", cinfo.image_width,
                      cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Three bytes a pixel, the row layout of Format_RGB888, so each scanline is decoded directly
    // into the QImage's memory.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // The temporary below is gone before any later jump.
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    // A null image means the allocation failed; at the 8192x8192 limit an RGB888 image needs about
    // 192 MB.
    if (out->isNull()) {
        std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // One row a call: output_scanline grows by one each time and is also the index of the next row
    // to fill.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // A picture that ended early decodes with gray filler and a warning.
    const bool truncated = jerr.pub.num_warnings > 0;
    if (truncated)
        std::snprintf(message, JMSG_LENGTH_MAX, "corrupt or truncated JPEG data");
    jpeg_destroy_decompress(&cinfo);
    // Success only when libjpeg raised no warning while decoding.
    return !truncated;
}

} // namespace

platform::Result<QImage> DecodeJpeg(const QByteArray &bytes)
{
    // Empty input is refused here, before libjpeg is set up.
    if (bytes.isEmpty())
        return platform::Error{1, QStringLiteral("JPEG: no data")};
    QImage image;
    // Zeroed so the text is a valid empty string even if decodeInto writes nothing.
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeInto(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()),
                    &image, message))
        return platform::Error{1, QStringLiteral("JPEG: ") + QString::fromLocal8Bit(message)};
    return image;
}

// Reads the picture from the Qt resources; an empty array when it cannot be opened, which
// DecodeJpeg then turns into its no-data error.
QByteArray SplashPictureBytes()
{
    QFile f(QStringLiteral(":/tarvo/splash.jpg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

TfrmSplash::TfrmSplash(const QString &title, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("frmSplash"));
    // The picture label is 492 wide: with the layout's 2-pixel margins on each side the dialog is
    // exactly 496.
    setFixedSize(496, 174);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192)); // silver
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(492, 102);
    Image1->setAlignment(Qt::AlignCenter);

    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setAlignment(Qt::AlignCenter);
    QFont tf(QStringLiteral("Times New Roman"), 16, QFont::Bold, true);
    tf.setStyleHint(QFont::Serif);
    tf.setUnderline(true);
    lbTitle->setFont(tf);
    QPalette tp = lbTitle->palette();
    tp.setColor(QPalette::WindowText, Qt::black);
    lbTitle->setPalette(tp);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(12);

    Label1 = new QLabel(QStringLiteral("Идет загрузка данных..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont lf = Label1->font();
    lf.setBold(true);
    Label1->setFont(lf);
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(lp);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(Image1);
    layout->addWidget(lbTitle);
    layout->addWidget(ProgressBar);
    layout->addWidget(Label1);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TfrmSplash::TimerTimer);

    // The picture goes in before FormCreate; a picture that cannot be decoded leaves the frame
    // empty and its reason in m_pictureError.
    LoadPicture(SplashPictureBytes());
    // FormCreate starts the timer, so the bar moves from construction on, before the dialog is
    // first shown.
    FormCreate(title);
}

TfrmSplash::~TfrmSplash() = default;

bool TfrmSplash::LoadPicture(const QByteArray &jpeg)
{
    auto image = DecodeJpeg(jpeg);
    if (!image) {
        // The previous picture is cleared, so a failed load never leaves an old picture in view.
        m_pictureError = image.error().text;
        Image1->clear();
        return false;
    }
    m_pictureError.clear();
    // Scaled into the label keeping its proportions: a 984x204 picture becomes 492x102.
    Image1->setPixmap(QPixmap::fromImage(image.value().scaled(Image1->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation)));
    return true;
}

void TfrmSplash::FormCreate(const QString &title)
{
    ProgressBar->setValue(0);
    lbTitle->setText(title);
    Timer->start();
    ProgressBar->setVisible(true);
}

void TfrmSplash::FormShow() { ProgressBar->setValue(0); }

void TfrmSplash::FormHide() { Timer->stop(); }

void TfrmSplash::TimerTimer()
{
    // Steps of 10 that wrap: 90 goes to 100, then 110 is over the range and becomes 0, a full
    // cycle every 11 ticks, 1.1 seconds.
    int v = ProgressBar->value() + 10;
    if (v > 100)
        v = 0;
    ProgressBar->setValue(v);
    // repaint draws the bar at once instead of queueing an update for the event loop.
    ProgressBar->repaint();
}

void TfrmSplash::showEvent(QShowEvent *event)
{
    // The base class handles the show first; then the bar starts again from 0.
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSplash::hideEvent(QHideEvent *event)
{
    // The timer stops before the base class hides the dialog, so no tick arrives for a hidden bar.
    FormHide();
    QDialog::hideEvent(event);
}

} // namespace xlink
