#pragma once

// TPartFrame: the participant picker of per-participant reports. "Все" holds
// the participants of a market, "Выбраны" those chosen; the report thread
// takes the chosen ones one by one (PopFirstSelected).

#include <QListWidget>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace xlink {
class TZAQConnection;
}

namespace documents {

// The picker's query, line by line.
QStringList PartFrameQueryLines();

class TPartList : public QListWidget {
    Q_OBJECT
public:
    explicit TPartList(QWidget *parent);
    TPartList *Partner = nullptr; // the only list a drop may come from
    std::function<void()> OnDropped;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

class TPartFrame : public QWidget {
    Q_OBJECT
public:
    explicit TPartFrame(QWidget *parent = nullptr);

    xlink::TZAQConnection *Connection = nullptr; // the report server
    TPartList *LeftLB = nullptr;
    TPartList *RightLB = nullptr;
    QLabel *SrcLabel = nullptr;
    QLabel *DstLabel = nullptr;
    QPushButton *BtnRight = nullptr, *BtnRightAll = nullptr, *BtnLeft = nullptr, *BtnLeftAll = nullptr;
    QAction *MoveToRight = nullptr, *MoveToRightAll = nullptr, *MoveToLeft = nullptr, *MoveToLeftAll = nullptr;
    std::function<void()> OnFilterChanged;

    void FillParticipants(int marketId);
    // Adds an entry to "Все" (FillParticipants does it per row).
    void AddParticipant(int id, const QString &text);
    int PopFirstSelected();
    int ChosenCount() const { return RightLB->count(); }
    void UpdateActions();

    void MoveToRightExecute();
    void MoveToRightAllExecute();
    void MoveToLeftExecute();
    void MoveToLeftAllExecute();

private:
    static void moveSelected(QListWidget *from, QListWidget *to);
    static void moveAll(QListWidget *from, QListWidget *to);
    void changed();
};

} // namespace documents
