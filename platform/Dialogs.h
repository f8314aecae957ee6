#pragma once
// The dialog service: every modal message box, question or text prompt that a
// component or window shows goes through here. The programs install a
// message-box implementation; tests install RecordingDialogs, which keeps every
// text and answers from a script, so nothing ever blocks in a test.

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

enum class MsgKind { Information, Warning, Error, Confirmation };

class DialogService {
public:
    virtual ~DialogService() = default;
    // A message with an OK button.
    virtual void ShowMessage(const QString& Text, MsgKind Kind = MsgKind::Information) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const QString& Text, MsgKind Kind = MsgKind::Confirmation) = 0;
    // A text prompt; nullopt when the user cancels.
    virtual std::optional<QString> AskText(const QString& Caption, const QString& Prompt,
                                           const QString& Initial = QString()) = 0;
    // The choice of a folder, starting at Initial; nullopt when the user cancels.
    virtual std::optional<QString> AskFolder(const QString& Caption, const QString& Initial = QString()) = 0;
    // A message with OK and Cancel buttons; true for OK.
    virtual bool AskOkCancel(const QString& Text, MsgKind Kind = MsgKind::Warning) = 0;
    // The choice of an existing file to open. Filter in the form
    // "Binary File (*.bin)"; nullopt when the user cancels.
    virtual std::optional<QString> AskOpenFile(const QString& Caption, const QString& Filter,
                                               const QString& Folder = QString()) = 0;
};

// The installed service. Until one is installed a non-interactive fallback
// writes messages to the log and answers "No" and "cancelled".
DialogService& Dialogs();
// Installs Service (not owned); nullptr restores the fallback.
void SetDialogs(DialogService* Service);

// Keeps every text it is shown; answers questions and prompts from scripted
// queues (default answers when a queue is empty: No, Cancel, cancelled).
// Safe to call from any thread.
class RecordingDialogs : public DialogService {
public:
    struct Entry {
        // FolderPrompt and FilePrompt keep the caption as their text.
        enum Type { Message, Question, Prompt, FolderPrompt, OkCancel, FilePrompt } What;
        QString Text;
        MsgKind Kind;
    };

    void ShowMessage(const QString& Text, MsgKind Kind = MsgKind::Information) override;
    bool AskYesNo(const QString& Text, MsgKind Kind = MsgKind::Confirmation) override;
    std::optional<QString> AskText(const QString& Caption, const QString& Prompt,
                                   const QString& Initial = QString()) override;
    std::optional<QString> AskFolder(const QString& Caption, const QString& Initial = QString()) override;
    bool AskOkCancel(const QString& Text, MsgKind Kind = MsgKind::Warning) override;
    std::optional<QString> AskOpenFile(const QString& Caption, const QString& Filter,
                                       const QString& Folder = QString()) override;

    void QueueYesNo(bool Answer);
    void QueueText(std::optional<QString> Answer);
    // A folder, or nullopt for Cancel.
    void QueueFolder(std::optional<QString> Answer);
    void SetDefaultYesNo(bool Answer);
    void QueueOkCancel(bool Answer);
    // A file name, or nullopt for Cancel.
    void QueueFile(std::optional<QString> Answer);

    QStringList Messages() const;   // texts of ShowMessage, in order
    QStringList Questions() const;  // texts of AskYesNo, in order
    int FolderPrompts() const;      // times AskFolder was called
    QStringList OkCancelQuestions() const;  // texts of AskOkCancel, in order
    int FilePrompts() const;        // times AskOpenFile was called
    // Answers still queued (a test sees that its script was used up).
    int PendingAnswers() const;
    std::vector<Entry> Entries() const;
    bool Contains(const QString& Text) const;  // shown as a message or question
    int Count(const QString& Text) const;
    void Clear();

private:
    mutable std::mutex Lock;
    std::vector<Entry> Log;
    std::deque<bool> YesNoAnswers;
    std::deque<std::pair<bool, QString>> TextAnswers;  // (answered, text)
    std::deque<std::pair<bool, QString>> FolderAnswers;  // (chosen, folder)
    std::deque<bool> OkCancelAnswers;
    std::deque<std::pair<bool, QString>> FileAnswers;  // (chosen, file name)
    bool DefaultYesNo = false;
};

// Installs a service for the lifetime of the guard and restores the previous one.
class ScopedDialogs {
public:
    explicit ScopedDialogs(DialogService* Service);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    DialogService* Previous;
};

}  // namespace platform
