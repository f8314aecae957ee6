#include "flashtool/FlashDebug.h"

#include "ui_FlashDebug.h"

TfrmDebug::TfrmDebug(QWidget* Parent) : QWidget(Parent, Qt::Tool), ui(std::make_unique<Ui::frmDebug>())
{
    ui->setupUi(this);
    Debug = ui->Debug;
    hide();
}

TfrmDebug::~TfrmDebug() = default;
