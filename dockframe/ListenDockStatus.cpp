#include "dockframe/ListenDockStatus.h"

#include "shell/AddMemoLine.h"
#include "shell/Led.h"
#include "ui_ListenDockStatus.h"

#include <QResizeEvent>

TfraListenDockStatus::TfraListenDockStatus(QWidget* Parent)
    : QWidget(Parent), ui(std::make_unique<Ui::ListenDockStatus>())
{
    ui->setupUi(this);
    ui->ledDownloading->SetLedOnColor(lampcolor::Yellow);
    ui->ledProcessing->SetLedOnColor(lampcolor::Yellow);
    ui->ledOK->SetLedOnColor(lampcolor::Lime);
    ui->ledFault->SetLedOnColor(lampcolor::Red);
    SetHeights(FoldedHeight, FoldedGroupHeight);
    connect(ui->cbDetails, &QPushButton::clicked, this, [this] { cbDetailsClick(); });
}

TfraListenDockStatus::~TfraListenDockStatus() = default;

QGroupBox* TfraListenDockStatus::gbListenStatus() const { return ui->gbListenStatus; }
TLed* TfraListenDockStatus::ledDownloading() const { return ui->ledDownloading; }
TLed* TfraListenDockStatus::ledProcessing() const { return ui->ledProcessing; }
TLed* TfraListenDockStatus::ledOK() const { return ui->ledOK; }
TLed* TfraListenDockStatus::ledFault() const { return ui->ledFault; }
QLabel* TfraListenDockStatus::lblRecordsValue() const { return ui->lblRecordsValue; }
QLabel* TfraListenDockStatus::lblTotRecordsValue() const { return ui->lblTotRecordsValue; }
QPushButton* TfraListenDockStatus::cbDetails() const { return ui->cbDetails; }
QPlainTextEdit* TfraListenDockStatus::memDLDetails() const { return ui->memDLDetails; }

void TfraListenDockStatus::cbDetailsClick()
{
    if (ui->gbListenStatus->height() == UnfoldedGroupHeight) {
        SetHeights(FoldedHeight, FoldedGroupHeight);
        ui->cbDetails->setText(QStringLiteral("Show Details..."));
    } else {
        SetHeights(UnfoldedHeight, UnfoldedGroupHeight);
        ui->cbDetails->setText(QStringLiteral("Hide Details..."));
    }
}

void TfraListenDockStatus::AddHistoryLine(const QString& Line) { AddMemoLine(ui->memDLDetails, Line, MemoLimit); }

void TfraListenDockStatus::SetHeights(int Panel, int Group)
{
    // The panel sits in a top-aligned column: its height is its own.
    setFixedHeight(Panel);
    ui->gbListenStatus->resize(ui->gbListenStatus->width(), Group);
}

void TfraListenDockStatus::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The group box and the memo take the panel's width.
    const int w = Event->size().width();
    ui->gbListenStatus->resize(w, ui->gbListenStatus->height());
    ui->memDLDetails->resize(std::max(0, w - 16), ui->memDLDetails->height());
    ui->cbDetails->move(std::max(ui->lblTotRecordsValue->geometry().right() + 4, w - 105), ui->cbDetails->y());
}
