#pragma once
// The "Debug Window": one memo, memDebug, into which the dock frames write
// their traffic (AddMemoLine). The memo keeps the window's size less a
// margin: top 0, width - 10, height - 35. The main window hands memDebug to
// the dock frames' debug-window seam. Layout: resources/DebugWindow.ui.

#include <QWidget>

#include <memory>

class QPlainTextEdit;
namespace Ui {
class TfrmDebug;
}

class TfrmDebug : public QWidget {
public:
    explicit TfrmDebug(QWidget* Parent = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit* memDebug() const;

    void FormResize();

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    std::unique_ptr<Ui::TfrmDebug> ui;
};

// The window created at program start; nullptr before and after it.
extern TfrmDebug* frmDebug;
