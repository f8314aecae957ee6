/*
 * Builds the debug tool window from its layout, exposes its memo as Debug and starts hidden.
 */
#include "flashtool/FlashDebug.h"

#include "ui_FlashDebug.h"

namespace flashtool {

TfrmDebug::TfrmDebug(QWidget* Parent) : QWidget(Parent, Qt::Tool), ui(std::make_unique<Ui::frmFlashDebug>())
{
    ui->setupUi(this);
    Debug = ui->Debug;
    hide();
}

TfrmDebug::~TfrmDebug() = default;

}  // namespace flashtool
