/*
 * Sets up the quiet environment the fuzz harnesses run in. LLVMFuzzerInitialize installs
 * SilentDialogs as the dialog service and a Qt message handler that drops every message except a
 * fatal one. Fail reports a broken FUZZ_CHECK and aborts, so the fuzzer records a finding.
 */
#include "FuzzSupport.h"

#include "platform/Dialogs.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {
namespace {

// Shows nothing, answers "No", "Cancel" and "cancelled".
class SilentDialogs : public platform::DialogService {
public:
    void ShowMessage(const QString&, platform::MsgKind) override {}
    bool AskYesNo(const QString&, platform::MsgKind) override { return false; }
    std::optional<QString> AskText(const QString&, const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> AskFolder(const QString&, const QString&) override { return std::nullopt; }
    bool AskOkCancel(const QString&, platform::MsgKind) override { return false; }
    std::optional<QString> AskOpenFile(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
};

// A fatal Qt message is still printed and aborts the run, so it stays a crash finding. Every other
// message type is dropped.
void QuietMessages(QtMsgType Type, const QMessageLogContext&, const QString& Text)
{
    if (Type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(Text));
        std::abort();
    }
}

}  // namespace

void Fail(const char* Condition, const char* File, int Line)
{
    std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n  at %s:%d\n", Condition, File, Line);
    std::abort();
}

}  // namespace fuzzsupport

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, so the pointer handed to SetDialogs stays valid for the whole run.
    static fuzzsupport::SilentDialogs dialogs;
    platform::SetDialogs(&dialogs);
    qInstallMessageHandler(fuzzsupport::QuietMessages);
    return 0;
}
