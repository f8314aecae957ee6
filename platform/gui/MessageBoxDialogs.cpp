#include "platform/gui/MessageBoxDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace platform {
namespace {

QMessageBox::Icon IconOf(MsgKind Kind)
{
    switch (Kind) {
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Confirmation: return QMessageBox::Question;
    case MsgKind::Information: break;
    }
    return QMessageBox::Information;
}

}  // namespace

void MessageBoxDialogs::ShowMessage(const QString& Text, MsgKind Kind)
{
    QMessageBox box(IconOf(Kind), Title, Text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool MessageBoxDialogs::AskYesNo(const QString& Text, MsgKind Kind)
{
    QMessageBox box(IconOf(Kind), Title, Text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}

bool MessageBoxDialogs::AskOkCancel(const QString& Text, MsgKind Kind)
{
    QMessageBox box(IconOf(Kind), Title, Text, QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> MessageBoxDialogs::AskOpenFile(const QString& Caption, const QString& Filter,
                                                      const QString& Folder)
{
    const QString name = QFileDialog::getOpenFileName(QApplication::activeWindow(), Caption, Folder, Filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> MessageBoxDialogs::AskText(const QString& Caption, const QString& Prompt,
                                                  const QString& Initial)
{
    bool ok = false;
    QString text = QInputDialog::getText(QApplication::activeWindow(), Caption, Prompt,
                                         QLineEdit::Normal, Initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> MessageBoxDialogs::AskFolder(const QString& Caption, const QString& Initial)
{
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Caption, Initial);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

}  // namespace platform
