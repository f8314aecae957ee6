#pragma once
// A dock frame whose template asks for the log download and the clearing of
// both loggers, on a simulated dock whose instrument holds an event log and a
// datalog; export files go to a folder of the rig's own. Helpers read the
// instrument's log requests and the export file.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/LogDownload.h"
#include "support/LogSamples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

// Readable failure output for texts and lists of texts.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace frame_testing {

// A template that asks for the download and the clearing of both loggers
// (each can be turned off).
class DownloadTemplate : public TTemplateSeam {
public:
    void ApplyTemplate(const TSessionSnapshot&, TTemplateResult& R, const TMemoSink&) override
    {
        R.AppliedTemplateName = QStringLiteral("Download");
        R.AppliedTemplateID = 3;
        R.TemplateDownloadData = Download;
        R.TemplateClearEventlogger = ClearEvents;
        R.TemplateClearDatalogger = ClearDatalogger;
    }
    uint8_t Download = 1;
    uint8_t ClearEvents = 1;
    uint8_t ClearDatalogger = 1;
};

// Sessions of the simulated instrument: the n-th (listed n-th, "RSS" n) has
// Records records whose maximum is 100 n + the record number.
inline sim::SimSession SimLogSession(int N, int Records, uint32_t Serial = 4012345)
{
    using testing_support::Packed;
    sim::SimSession s;
    s.Header.StartTime = Packed(2009, 3, 10 - N, 8, 0, 0);
    s.Header.StopTime = Packed(2009, 3, 10 - N, 8, Records, 0);
    s.Header.Serial = Serial;
    s.Header.SampleInterval = 60;
    s.Header.SensorCode = 1;
    for (int m = 1; m <= Records; ++m)
        s.Records.push_back({uint8_t(m & 1), int16_t(100 * N + m), int16_t(-m), int16_t(N)});
    return s;
}

inline sim::SimLogEvent SimLogEvent(int N)
{
    return {testing_support::Packed(2009, 3, 1, 10, N, 0), int16_t(50 + N), int16_t(20 + N), int16_t(30 * N)};
}

class DownloadRig {
public:
    DownloadRig()
    {
        auto t = std::make_unique<DownloadTemplate>();
        Template = t.get();
        Rig.Frame->Seams().Templates = std::move(t);
        Rig.Options().QuilantDataLocation = Files.path() + QLatin1Char('/');
    }

    // Events 1..Events and sessions of the given record counts, listed in
    // that order.
    void FillLogs(int Events, const std::vector<int>& Sessions)
    {
        sim::SimInstrumentLogs& logs = Rig.Instrument.Logs;
        logs.SetEvents({});
        logs.Sessions().clear();
        for (int n = 1; n <= Events; ++n)
            logs.AddEvent(SimLogEvent(n));
        for (size_t i = 0; i < Sessions.size(); ++i)
            logs.AddSession(SimLogSession(int(i) + 1, Sessions[i]));
    }

    // One docking, to the release and the end of the database task.
    ::testing::AssertionResult Dock()
    {
        Rig.Arrive(sim::BumpPassScript());
        return Finish();
    }
    // The docking under way goes on to the release and the end of the
    // database task.
    ::testing::AssertionResult Finish()
    {
        if (!Rig.WaitReleased(30000))
            return ::testing::AssertionFailure() << "not released:\n" << Rig.Memo().join("\n").toStdString();
        if (!Rig.WaitIdle(30000))
            return ::testing::AssertionFailure() << "not idle:\n" << Rig.Memo().join("\n").toStdString();
        if (!platform::PumpUntil([&] { return Rig.MemoHas("Database Update Task Ended"); }, 15000))
            return ::testing::AssertionFailure() << "no database task end";
        return ::testing::AssertionSuccess();
    }

    // A docking whose instrument, holding two events and two sessions of
    // three records, is taken out while the first session's records come.
    ::testing::AssertionResult PulledDuringTheRecords()
    {
        FillLogs(2, {3, 3});
        ReplaceAfter("DSD", 1, [this](const QByteArray&) {
            QTimer::singleShot(0, [this] { Rig.Session().RemoveInstrument(); });
            return std::nullopt;
        });
        Rig.Arrive(sim::BumpPassScript());
        if (!Rig.WaitMemoStarting("Device Removed at"))
            return ::testing::AssertionFailure() << "not removed:\n" << MemoText();
        if (!platform::PumpUntil([&] { return Rig.Frame->StepQueue().Empty(); }, 5000))
            return ::testing::AssertionFailure() << "steps left after the removal";
        return ::testing::AssertionSuccess();
    }

    QStringList SessionCommands() { return Rig.SessionCommands(); }

    // The texts the dock's display line Line was given, in order.
    QStringList LcdLines(char Line)
    {
        const QByteArray prefix = QByteArray("LCD") + Line;
        QStringList out;
        for (const QByteArray& c : Rig.Dock().Commands())
            if (c.startsWith(prefix))
                out << QString::fromLatin1(c.mid(4));
        return out;
    }

    // The instrument's log requests of one kind ("CLE", "DSD" ...).
    QList<QByteArray> Requests(const char* Command) const
    {
        QList<QByteArray> out;
        for (const QByteArray& r : Rig.Instrument.Logs.Requests())
            if (r.startsWith(Command))
                out << r;
        return out;
    }
    bool Cleared(const char* Command) const { return !Requests(Command).isEmpty(); }

    QStringList ExportFiles() const { return QDir(Files.path()).entryList(QDir::Files, QDir::Name); }
    // The lines of the one export file (without their CR LF).
    QStringList FileLines(const QString& Name) const
    {
        QFile f(Files.filePath(Name));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable")};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    TLogDownload& Download() const { return static_cast<TLogDownload&>(*Rig.Frame->Seams().Downloads); }
    const TFrameState& State() const { return Rig.Frame->State(); }
    std::string MemoText() const { return Rig.Memo().join("\n").toStdString(); }

    // Instrument requests of Command after the first Keep get Answer (the
    // request is lost when it gives nullopt).
    void ReplaceAfter(const QByteArray& Command, int Keep,
                      std::function<std::optional<QByteArray>(const QByteArray&)> Answer)
    {
        auto original = Rig.Instrument.Command(Command);
        auto seen = std::make_shared<int>(0);
        Rig.Instrument.SetCommand(
            Command,
            [original, seen, Keep, Answer](const QByteArray& Request) -> std::optional<QByteArray> {
                if (++*seen <= Keep)
                    return original(Request);
                return Answer(Request);
            },
            Rig.Instrument.CommandLength(Command));
    }

    // Shorter download timers.
    platform::ScopedDelay EventsTimer{logdelays::EventsProcessing, 20};
    platform::ScopedDelay SessionsTimer{logdelays::SessionProcessing, 20};
    platform::ScopedDelay RecordsTimer{logdelays::RecordsProcessing, 20};
    platform::ScopedDelay RecordsDoneTimer{logdelays::RecordsProcessed, 20};
    platform::ScopedDelay ProgressTimer{logdelays::ProgressShown, 5};
    FrameRig Rig;
    DownloadTemplate* Template = nullptr;
    QTemporaryDir Files;
};

}  // namespace frame_testing
