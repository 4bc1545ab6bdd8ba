#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace xlink {

// The small frameless window a program shows while its session loads: the
// exchange's name in a read-only memo over a status label, centred on the
// screen and kept on top.
class TWaitMsg : public QWidget {
public:
    // memo: the text above the label; the label starts with labelText. An
    // emphasised label is bold, italic and purple.
    TWaitMsg(QWidget *parent, const QString &memo, int height, const QString &labelText, bool emphasised);

    QLabel *Label = nullptr;
};

} // namespace xlink
