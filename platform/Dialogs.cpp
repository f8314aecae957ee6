/*
 * Routes every dialog through one atomically swapped service pointer, with a static logger as
 * fallback that gives each question its negative answer. RecordingDialogs serves tests: each call
 * is appended to a log under its mutex, and answers are popped from per-kind scripted queues in
 * first-in-first-out order. The Queue methods fill those queues, the query methods read the log
 * back, and Clear empties both.
 */
#include "platform/Dialogs.h"

#include <QDebug>

#include <atomic>

namespace platform {
namespace {

// Writes each dialog text as a warning and returns the negative answer, so a program without an
// installed service never waits on a user.
class LogOnlyDialogs : public DialogService {
public:
    void ShowMessage(const QString& Text, MsgKind) override { qWarning().noquote() << "message:" << Text; }
    bool AskYesNo(const QString& Text, MsgKind) override
    {
        qWarning().noquote() << "question (answered No):" << Text;
        return false;
    }
    std::optional<QString> AskText(const QString&, const QString& Prompt, const QString&) override
    {
        qWarning().noquote() << "prompt (cancelled):" << Prompt;
        return std::nullopt;
    }
    std::optional<QString> AskFolder(const QString& Caption, const QString&) override
    {
        qWarning().noquote() << "folder prompt (cancelled):" << Caption;
        return std::nullopt;
    }
    bool AskOkCancel(const QString& Text, MsgKind) override
    {
        qWarning().noquote() << "question (answered Cancel):" << Text;
        return false;
    }
    std::optional<QString> AskOpenFile(const QString& Caption, const QString&, const QString&) override
    {
        qWarning().noquote() << "file prompt (cancelled):" << Caption;
        return std::nullopt;
    }
};

LogOnlyDialogs& Fallback()
{
    static LogOnlyDialogs fallback;
    return fallback;
}

// Null until SetDialogs or a ScopedDialogs installs a service; the pointee is not owned and must
// outlive its installation.
std::atomic<DialogService*> Installed{nullptr};

}  // namespace

DialogService& Dialogs()
{
    DialogService* s = Installed.load();
    return s ? *s : Fallback();
}

void SetDialogs(DialogService* Service) { Installed.store(Service); }

// exchange installs Service and returns the prior pointer in one step, and the destructor stores
// that pointer back; guards must therefore end in reverse order of creation, or the service of an
// ended guard is left installed.
ScopedDialogs::ScopedDialogs(DialogService* Service) : Previous(Installed.exchange(Service)) {}
ScopedDialogs::~ScopedDialogs() { Installed.store(Previous); }

void RecordingDialogs::ShowMessage(const QString& Text, MsgKind Kind)
{
    std::lock_guard g(Lock);
    Log.push_back({Entry::Message, Text, Kind});
}

// Logs the question first, so it is recorded even when the script has run out and DefaultYesNo
// answers.
bool RecordingDialogs::AskYesNo(const QString& Text, MsgKind Kind)
{
    std::lock_guard g(Lock);
    Log.push_back({Entry::Question, Text, Kind});
    if (YesNoAnswers.empty())
        return DefaultYesNo;
    bool a = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return a;
}

std::optional<QString> RecordingDialogs::AskText(const QString& Caption, const QString& Prompt,
                                                 const QString& Initial)
{
    std::lock_guard g(Lock);
    // Text prompts log the prompt, not the caption, and always with kind Confirmation.
    Log.push_back({Entry::Prompt, Prompt, MsgKind::Confirmation});
    if (TextAnswers.empty())
        return std::nullopt;
    // Each queued pair is (answered, text); an entry queued as nullopt is used up here and
    // cancels, as an empty queue does.
    const auto [given, text] = TextAnswers.front();
    TextAnswers.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> RecordingDialogs::AskFolder(const QString& Caption, const QString&)
{
    std::lock_guard g(Lock);
    Log.push_back({Entry::FolderPrompt, Caption, MsgKind::Confirmation});
    if (FolderAnswers.empty())
        return std::nullopt;
    const auto [chosen, folder] = FolderAnswers.front();
    FolderAnswers.pop_front();
    return chosen ? std::optional<QString>(folder) : std::nullopt;
}

bool RecordingDialogs::AskOkCancel(const QString& Text, MsgKind Kind)
{
    std::lock_guard g(Lock);
    Log.push_back({Entry::OkCancel, Text, Kind});
    // Unlike AskYesNo there is no settable default: an empty queue answers Cancel.
    if (OkCancelAnswers.empty())
        return false;
    const bool a = OkCancelAnswers.front();
    OkCancelAnswers.pop_front();
    return a;
}

std::optional<QString> RecordingDialogs::AskOpenFile(const QString& Caption, const QString&, const QString&)
{
    std::lock_guard g(Lock);
    Log.push_back({Entry::FilePrompt, Caption, MsgKind::Confirmation});
    if (FileAnswers.empty())
        return std::nullopt;
    const auto [chosen, name] = FileAnswers.front();
    FileAnswers.pop_front();
    return chosen ? std::optional<QString>(name) : std::nullopt;
}

void RecordingDialogs::QueueYesNo(bool Answer)
{
    std::lock_guard g(Lock);
    YesNoAnswers.push_back(Answer);
}

void RecordingDialogs::QueueText(std::optional<QString> Answer)
{
    std::lock_guard g(Lock);
    // Stores the flag beside the text so that a cancel keeps its place in the queue:
    // QueueText(nullopt) then QueueText("a") makes the next prompt cancel and the one after answer
    // "a".
    TextAnswers.emplace_back(Answer.has_value(), Answer.value_or(QString()));
}

void RecordingDialogs::QueueFolder(std::optional<QString> Answer)
{
    std::lock_guard g(Lock);
    FolderAnswers.emplace_back(Answer.has_value(), Answer.value_or(QString()));
}

void RecordingDialogs::QueueOkCancel(bool Answer)
{
    std::lock_guard g(Lock);
    OkCancelAnswers.push_back(Answer);
}

void RecordingDialogs::QueueFile(std::optional<QString> Answer)
{
    std::lock_guard g(Lock);
    FileAnswers.emplace_back(Answer.has_value(), Answer.value_or(QString()));
}

void RecordingDialogs::SetDefaultYesNo(bool Answer)
{
    std::lock_guard g(Lock);
    DefaultYesNo = Answer;
}

// Messages, Questions and OkCancelQuestions filter the single log by entry kind, so each keeps the
// order in which the calls happened.
QStringList RecordingDialogs::Messages() const
{
    std::lock_guard g(Lock);
    QStringList out;
    for (const auto& e : Log)
        if (e.What == Entry::Message)
            out << e.Text;
    return out;
}

QStringList RecordingDialogs::Questions() const
{
    std::lock_guard g(Lock);
    QStringList out;
    for (const auto& e : Log)
        if (e.What == Entry::Question)
            out << e.Text;
    return out;
}

int RecordingDialogs::FolderPrompts() const
{
    std::lock_guard g(Lock);
    int n = 0;
    for (const auto& e : Log)
        if (e.What == Entry::FolderPrompt)
            ++n;
    return n;
}

QStringList RecordingDialogs::OkCancelQuestions() const
{
    std::lock_guard g(Lock);
    QStringList out;
    for (const auto& e : Log)
        if (e.What == Entry::OkCancel)
            out << e.Text;
    return out;
}

int RecordingDialogs::FilePrompts() const
{
    std::lock_guard g(Lock);
    int n = 0;
    for (const auto& e : Log)
        if (e.What == Entry::FilePrompt)
            ++n;
    return n;
}

int RecordingDialogs::PendingAnswers() const
{
    std::lock_guard g(Lock);
    return int(YesNoAnswers.size() + TextAnswers.size() + OkCancelAnswers.size() + FileAnswers.size());
}

std::vector<RecordingDialogs::Entry> RecordingDialogs::Entries() const
{
    std::lock_guard g(Lock);
    return Log;
}

bool RecordingDialogs::Contains(const QString& Text) const { return Count(Text) > 0; }

// Compares whole texts over every entry kind, so folder and file captions and text prompts count
// as well.
int RecordingDialogs::Count(const QString& Text) const
{
    std::lock_guard g(Lock);
    int n = 0;
    for (const auto& e : Log)
        if (e.Text == Text)
            ++n;
    return n;
}

// Empties the log and every queue but leaves DefaultYesNo as set.
void RecordingDialogs::Clear()
{
    std::lock_guard g(Lock);
    Log.clear();
    YesNoAnswers.clear();
    TextAnswers.clear();
    FolderAnswers.clear();
    OkCancelAnswers.clear();
    FileAnswers.clear();
}

}  // namespace platform
