// Draws the splash window's picture (492 x 102) and saves it as a JPEG.
// Build and run once when the picture should change; the result is committed
// as link/dialogs/pictures/splash.jpg:
//   g++ -std=c++17 -fPIC scripts/make_splash_picture.cpp -o /tmp/make_splash \
//       $(pkg-config --cflags --libs Qt6Gui) && \
//   QT_QPA_PLATFORM=offscreen /tmp/make_splash link/dialogs/pictures/splash.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QImage img(492, 102, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 492, 102);
    sky.setColorAt(0, QColor(0, 70, 110));
    sky.setColorAt(1, QColor(0, 128, 128));
    p.fillRect(img.rect(), sky);
    // a rising price line over a faint grid
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int x = 0; x < 492; x += 24)
        p.drawLine(x, 0, x, 102);
    for (int y = 6; y < 102; y += 16)
        p.drawLine(0, y, 492, y);
    QPainterPath line;
    const int pts[] = {88, 80, 84, 70, 74, 62, 66, 50, 56, 44, 48, 36, 40, 30, 34, 24, 28, 20, 22};
    line.moveTo(0, pts[0]);
    for (int i = 1; i < int(sizeof pts / sizeof *pts); ++i)
        line.lineTo(i * 27.3, pts[i]);
    p.setPen(QPen(QColor(255, 200, 40), 3));
    p.drawPath(line);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Serif"), 26, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(16, 8, 460, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LURA 11.1"));
    QFont g(QStringLiteral("DejaVu Sans"), 12);
    p.setFont(g);
    p.drawText(QRect(16, 60, 460, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Дорнская Валютная Биржа"));
    p.end();
    return img.save(QString::fromLocal8Bit(argv[1]), "JPEG", 85) ? 0 : 1;
}
