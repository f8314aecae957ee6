#pragma once
// TfrmDebug: the flash upload utility's "Debug Window", a tool window with one
// memo that lists the instrument traffic. Created hidden.

#include <QWidget>

#include <memory>

class QPlainTextEdit;
namespace Ui {
class frmFlashDebug;
}

namespace flashtool {

class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDebug(QWidget* Parent = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit* Debug = nullptr;  // the memo

private:
    std::unique_ptr<Ui::frmFlashDebug> ui;
};

}  // namespace flashtool
