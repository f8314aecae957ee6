#pragma once
// TfraListenDockStatus: the small status panel of one dock in listening mode,
// on the listening frame's dock page: its lamps ("Download", "Query", "OK",
// "Fault"), the records of its last download and its running total, and a
// history memo that "Show Details..." unfolds. The dock memory download
// drives it through TListenDockPanel; the listening pass lights its "OK" and
// "Fault" lamps. Layout: resources/ListenDockStatus.ui.

#include "dockframe/ListenDockPanel.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QGroupBox;
class QPushButton;

namespace Ui {
class ListenDockStatus;
}

class TfraListenDockStatus : public QWidget, public TListenDockPanel {
    Q_OBJECT
public:
    // Heights of the folded and the unfolded panel and of its group box.
    static constexpr int FoldedHeight = 57;
    static constexpr int FoldedGroupHeight = 55;
    static constexpr int UnfoldedHeight = 280;
    static constexpr int UnfoldedGroupHeight = 270;
    // The history memo keeps at most this many lines.
    static constexpr int MemoLimit = 1000;

    explicit TfraListenDockStatus(QWidget* Parent = nullptr);
    ~TfraListenDockStatus() override;

    QGroupBox* gbListenStatus() const;
    TLed* ledDownloading() const override;
    TLed* ledProcessing() const override;
    TLed* ledOK() const;
    TLed* ledFault() const;
    QLabel* lblRecordsValue() const override;
    QLabel* lblTotRecordsValue() const override;
    QPushButton* cbDetails() const;
    QPlainTextEdit* memDLDetails() const override;

    int32_t RecordTotal() const override { return Total; }
    void SetRecordTotal(int32_t Value) override { Total = Value; }

    // Folds the panel when it is unfolded, unfolds it otherwise.
    void cbDetailsClick();
    // A line in the history memo (the memo is emptied when it is full).
    void AddHistoryLine(const QString& Line);

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void SetHeights(int Panel, int Group);

    std::unique_ptr<Ui::ListenDockStatus> ui;
    int32_t Total = 0;
};
