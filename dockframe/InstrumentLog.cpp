#include "dockframe/InstrumentLog.h"

#include "links/Quilant.h"
#include "links/QuilantPages.h"
#include "shell/GlobalOptions.h"

namespace {

// The same wall-clock fields without a zone.
QDateTime Naive(const QDateTime& Moment)
{
    return QDateTime(Moment.date(), Moment.time(), Qt::UTC);
}

}  // namespace

QDateTime TInstrumentClock::Date(uint32_t Value, const TLineSink& OnError) const
{
    if (TypeCode != quilant::SingleGasType)
        return quilantpage::SecondsSincePowerOn(PowerOnDate, Value);
    if (std::optional<QDateTime> moment = quilantpage::DecodePackedTime(Value))
        return Naive(*moment);
    if (OnError)
        OnError(quilantpage::PackedTimeErrorText(Value));
    return Naive(quilantpage::PackedTimeFallback());
}

TInstrumentClock InstrumentClockOf(const TQuilant& Quilant)
{
    return TInstrumentClock{Quilant.InstrumentTypeCode(), Quilant.FerrindPowerOnDate()};
}

TInstrumentLogSnapshot TakeInstrumentLogSnapshot(const TQuilant& Quilant)
{
    TInstrumentLogSnapshot s;
    s.Clock = InstrumentClockOf(Quilant);
    const TInstrumentEventList& events = Quilant.Events();
    for (int n = 1; n <= Quilant.EventCounter(); ++n)
        if (const auto e = events.At(n))
            s.Events.push_back(*e);
    const TSessionHeaderList& headers = Quilant.SessionHeaders();
    for (int n = 1; n <= Quilant.SessionCounter(); ++n)
        s.SessionHeaders.push_back(headers.At(n).value_or(TSessionHeaderRecord{}));
    return s;
}

std::vector<TDatalogRecord> SessionRecordsOf(const TDatalogRecordList& Records, int Count)
{
    std::vector<TDatalogRecord> out;
    out.reserve(size_t(std::max(Count, 0)));
    for (int n = 1; n <= Count; ++n)
        out.push_back(Records.At(n).value_or(TDatalogRecord{}));
    return out;
}

QString InstrumentTypeCodeText(uint8_t InstrumentType)
{
    return InstrumentType == quilant::SingleGasType ? QStringLiteral("QN") : QStringLiteral("FD");
}

bool IsDisposableType(uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType)
{
    return InstrumentType == quilant::DisposableType && !(GXMode && SoftwareType == RunMode::Shop);
}

bool IsSingleGasType(uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType)
{
    return InstrumentType == quilant::SingleGasType
        || (InstrumentType == quilant::DisposableType && GXMode && SoftwareType == RunMode::Shop);
}

QString DownloadCommentText(const QString& LongVersion)
{
    return DownloadedByText + QStringLiteral(" Quilant Norvale - v") + LongVersion;
}
