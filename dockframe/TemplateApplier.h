#pragma once
// TTemplateApplier: brings the instrument's configuration in line with the
// template the database assigns to it, before the dock tests it.
//
// The template is the instrument type's default (instrdetails), beaten by the
// instrument's own template (instrument_information), in run mode 999 the QC
// template of the settings. A template value -999 leaves a setting as it is,
// -888 takes the maker's default (quilantdefaults, row of the sensor code;
// for the calibration gas autocalgasranges, row 'QN'), any other value is set;
// on/off options take only 0 and 1. A value that does not fit its field of
// the page (a byte 0-255, a word 0-65535) is not written: the setting stays
// and a line says why. Every change is written as a memo line.
//
// The work is done on copies of the session's pages, handed over in the
// result only at the end: when the database fails half way, the result is
// that of no template applied and the pages stay as the instrument sent them.
// Runs on the worker thread and reads only the snapshot.

#include "dockframe/FrameSeams.h"
#include "dockframe/SessionSnapshot.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TfraDockInfo;

namespace templates {

// Called with the template's name once it is known (the frame shows it).
using TShowTemplateName = std::function<void(const QString& Name)>;

// Reads from the snapshot: SQLServerAvailable, DBSettings, DatabaseVersion,
// InstrumentSerial, InstrumentType, SensorCode, UnitPage, SensorPage, GXMode,
// FlashVariant, FullCalDate and Options (run mode, QC template). Now is the
// PC's wall clock as a device time, against which FullCalDate is compared.
// Result starts as "no template applied": name "Generic(No Change)", id 0,
// the three flags and ForceCalibration 0, TemplateCalDueReminder -999 and
// no pages.
void ApplyTemplate(const TSessionSnapshot& S, TTemplateResult& Result, const TMemoSink& Memo,
                   const TShowTemplateName& ShowName, const QDateTime& Now);

}  // namespace templates

// The frame's template seam: ApplyTemplate with the frame's clock, the name
// shown in edtTemplate on the GUI thread.
class TTemplateApplier : public TTemplateSeam {
public:
    explicit TTemplateApplier(TfraDockInfo* Frame = nullptr) : Frame(Frame) {}
    void ApplyTemplate(const TSessionSnapshot& Session, TTemplateResult& Result, const TMemoSink& Memo) override;

private:
    TfraDockInfo* Frame;
};
