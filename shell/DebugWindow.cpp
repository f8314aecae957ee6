/*
 * Holds the debug window's memo and keeps its geometry tied to the window's size on every resize.
 */
#include "shell/DebugWindow.h"

#include "ui_DebugWindow.h"

#include <QResizeEvent>

TfrmDebug* frmDebug = nullptr;

TfrmDebug::TfrmDebug(QWidget* Parent) : QWidget(Parent, Qt::Window), ui(std::make_unique<Ui::TfrmDebug>())
{
    ui->setupUi(this);
    // Sizes the memo once at construction, before any resize event arrives.
    FormResize();
}

TfrmDebug::~TfrmDebug()
{
    // The global is cleared only while it still points here, so destroying another instance leaves
    // it set.
    if (frmDebug == this)
        frmDebug = nullptr;
}

QPlainTextEdit* TfrmDebug::memDebug() const { return ui->memDebug; }

void TfrmDebug::FormResize() { ui->memDebug->setGeometry(0, 0, width() - 10, height() - 35); }

void TfrmDebug::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FormResize();
}
