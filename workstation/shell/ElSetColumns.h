#pragma once

// TfrmSetColumns "Настройка колонок": which columns a table window shows and
// in which order. The window fills the list (caption, check mark = shown, the
// section each entry stands for), shows the dialog and reads the list back on
// OK.

#include <QDialog>
#include <QListWidget>

class QPushButton;
class QToolButton;

namespace workstation {

// The checked list: entries move by drag and drop onto another entry only.
class TColumnsList : public QListWidget {
    Q_OBJECT
public:
    explicit TColumnsList(QWidget *parent = nullptr);
    std::function<void()> OnMouseDown;
    std::function<bool(const QPoint &)> OnDragOver;
    std::function<void(const QPoint &)> OnDragDrop;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

class TfrmSetColumns : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetColumns(QWidget *parent = nullptr);

    TColumnsList *ColumnsList;
    QToolButton *BBUp;
    QToolButton *BBDown;
    QPushButton *BBOk;
    QPushButton *BBCancel;
    int DragIndex = -1;

    // One entry: the caption, shown or not, the section it stands for; a
    // fixed entry's check mark cannot be changed.
    void AddColumn(const QString &caption, bool shown, int section, bool fixed = false);
    int EntrySection(int row) const;
    bool EntryShown(int row) const;

    void FormShow();
    void BBUpClick();
    void BBDownClick();
    void ColumnsListMouseDown();
    // True when a drop at pos (list coordinates) is accepted: only over an
    // entry, which becomes selected.
    bool ColumnsListDragOver(const QPoint &pos);
    void ColumnsListDragDrop(const QPoint &pos);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void moveEntry(int from, int to);
};

} // namespace workstation
