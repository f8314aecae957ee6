/*
 * Builds a dock's status panel from its layout and colours its lamps: lime for detected,
 * connected, calibration complete and the connection lamp, yellow for processing and red for
 * faulted. The connection lamp is switched on from the start. The frame watches its group box
 * through an event filter, so releasing a mouse button over the group turns the main page control
 * to the dock's page and then raises OnShowPage.
 */
#include "shell/DockStatus.h"

#include "links/Events.h"
#include "shell/Led.h"
#include "ui_DockStatus.h"

#include <QEvent>
#include <QTabWidget>

TfraDockStatus::TfraDockStatus(QWidget* Parent) : QWidget(Parent), ui(std::make_unique<Ui::DockStatus>())
{
    ui->setupUi(this);
    ui->ledQNDetected->SetLedOnColor(lampcolor::Lime);
    ui->ledQNConnected->SetLedOnColor(lampcolor::Lime);
    ui->ledQNProcessing->SetLedOnColor(lampcolor::Yellow);
    ui->ledQNCalComplete->SetLedOnColor(lampcolor::Lime);
    ui->ledQNFaulted->SetLedOnColor(lampcolor::Red);
    ui->ledDockConnectiontStatus->SetLedOnColor(lampcolor::Lime);
    ui->ledDockConnectiontStatus->SetLedisOn(true);
    // A mouse-button release on the group counts as its click (see eventFilter), whether or not
    // the group is checkable.
    ui->gbDockStatus->installEventFilter(this);
}

TfraDockStatus::~TfraDockStatus() = default;

QGroupBox* TfraDockStatus::gbDockStatus() const { return ui->gbDockStatus; }
TLed* TfraDockStatus::ledQNDetected() const { return ui->ledQNDetected; }
TLed* TfraDockStatus::ledQNConnected() const { return ui->ledQNConnected; }
TLed* TfraDockStatus::ledQNProcessing() const { return ui->ledQNProcessing; }
TLed* TfraDockStatus::ledQNCalComplete() const { return ui->ledQNCalComplete; }
TLed* TfraDockStatus::ledQNFaulted() const { return ui->ledQNFaulted; }
TLed* TfraDockStatus::ledDockConnectiontStatus() const { return ui->ledDockConnectiontStatus; }

void TfraDockStatus::gbDockStatusClick()
{
    if (!PageControl)
        return;  // not placed yet
    // The page is turned before OnShowPage is raised, so a bound handler already finds the dock's
    // page current.
    PageControl->setCurrentIndex(PageIndex);
    Raise(OnShowPage, PageIndex);
}

bool TfraDockStatus::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ui->gbDockStatus && Event->type() == QEvent::MouseButtonRelease)
        gbDockStatusClick();
    // The base filter's result is returned, so the group box still receives the release after the
    // click is handled.
    return QWidget::eventFilter(Watched, Event);
}
