#include "dockframe/ResultDisplay.h"

#include "dockframe/DockFrame.h"
#include "links/NorvaleDock.h"
#include "platform/Wait.h"
#include "ui_DockFrame.h"

bool TResultDisplay::DisplayTestResults(const QString& SerialText)
{
    platform::PumpOnce();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (!dock->ReadTestResult())
        return false;
    Frame.F.TestSensorCode = dock->TestRecord()->SensorCode;
    Frame.Memo(QStringLiteral("*** Testing Details ***"));
    Frame.Memo(QString(46, QLatin1Char('*')));
    Frame.ui()->gbTestDetails->show();
    return true;
}
