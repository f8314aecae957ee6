#pragma once
// The programs' dialog service: modal QMessageBox, QInputDialog and QFileDialog
// windows.

#include "platform/Dialogs.h"

namespace platform {

class MessageBoxDialogs : public DialogService {
public:
    explicit MessageBoxDialogs(QString Title) : Title(std::move(Title)) {}
    void ShowMessage(const QString& Text, MsgKind Kind = MsgKind::Information) override;
    bool AskYesNo(const QString& Text, MsgKind Kind = MsgKind::Confirmation) override;
    std::optional<QString> AskText(const QString& Caption, const QString& Prompt,
                                   const QString& Initial = QString()) override;
    std::optional<QString> AskFolder(const QString& Caption, const QString& Initial = QString()) override;
    bool AskOkCancel(const QString& Text, MsgKind Kind = MsgKind::Warning) override;
    std::optional<QString> AskOpenFile(const QString& Caption, const QString& Filter,
                                       const QString& Folder = QString()) override;

private:
    QString Title;
};

}  // namespace platform
