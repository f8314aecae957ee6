/*
 * Implements the template selection dialog. Each non-spontaneous show resets the chosen template
 * in the global options, then fills a two-column model from the templates table, with the id
 * hidden and carried as user data. OK copies the current row's id and name back into the options,
 * and the check box writes its state through at once. Every options write is skipped while no
 * settings object exists.
 */
#include "shell/TempSel.h"

#include "ui_TempSel.h"

#include "platform/Dialogs.h"
#include "shell/DBConnection.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QVariant>

TfrmTempSel* frmTempSel = nullptr;

namespace {

constexpr int IdColumn = 0;
constexpr int NameColumn = 1;

// Null while there is no settings object, so every caller tests it before writing.
TGlobalOptions* Options() { return GlobalVars ? &GlobalVars->GlobalOptions : nullptr; }

}  // namespace

TfrmTempSel::TfrmTempSel(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfrmTempSel>()),
    FTemplates(new QStandardItemModel(0, 2, this))
{
    ui->setupUi(this);
    FTemplates->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Template Name")});
    ui->dbgTemplates->setModel(FTemplates);
    // The id column stays in the model for the lookups but is hidden from the user.
    ui->dbgTemplates->setColumnHidden(IdColumn, true);  // width 0
    connect(ui->cbOK, &QPushButton::clicked, this, [this] { cbOKClick(); });
    connect(ui->chkUpdSerNum, &QCheckBox::toggled, this, [this] { chkUpdSerNumClick(); });
}

TfrmTempSel::~TfrmTempSel()
{
    if (frmTempSel == this)
        frmTempSel = nullptr;
}

QTableView* TfrmTempSel::dbgTemplates() const { return ui->dbgTemplates; }
QCheckBox* TfrmTempSel::chkUpdSerNum() const { return ui->chkUpdSerNum; }
QPushButton* TfrmTempSel::cbOK() const { return ui->cbOK; }

void TfrmTempSel::showEvent(QShowEvent* Event)
{
    // Only a show the program asks for resets and rereads. A spontaneous one from the window
    // system keeps the current list and choice.
    if (!Event->spontaneous())
        FormShow();
    QDialog::showEvent(Event);
}

void TfrmTempSel::FormShow()
{
    if (TGlobalOptions* o = Options()) {
        o->TemplateID = 0;
        o->TemplateName = DefaultTemplateName;
        o->AlwaysEnterSerialNumber = false;
    }
    ui->chkUpdSerNum->setChecked(false);
    GetTemplates(true);
}

bool TfrmTempSel::GetTemplates(bool ShowErrors)
{
    // The list is cleared and marked unread first, so after a failed read OK takes nothing from
    // it.
    FTemplates->removeRows(0, FTemplates->rowCount());
    FListRead = false;
    bool read = false;
    if (SQLServerAvailable) {
        TDBConnection db;
        if (db.Connect()) {
            QSqlQuery q(db.Database());
            if (q.exec(QStringLiteral("SELECT templateid,templatename FROM templates WHERE apply_fd=true or "
                                      "apply_qn=true ORDER BY templatename"))) {
                while (q.next()) {
                    auto* id = new QStandardItem(QString::number(q.value(0).toInt()));
                    // The id is kept as an integer in the user role, which the lookup below and OK
                    // read back.
                    id->setData(q.value(0).toInt(), Qt::UserRole);
                    auto* name = new QStandardItem(q.value(1).toString());
                    FTemplates->appendRow({id, name});
                }
                read = true;
            }
        }
    }
    if (!read) {
        if (ShowErrors)
            platform::Dialogs().ShowMessage(TemplateDBFailedText, platform::MsgKind::Warning);
        return false;
    }
    FListRead = true;
    // A read but empty list still counts as success, so OK then sets id 0 and clears the name.
    if (FTemplates->rowCount() == 0) {
        platform::Dialogs().ShowMessage(NoTemplatesText, platform::MsgKind::Information);
        return true;
    }
    // The chosen template's row, else the first.
    const int wanted = Options() ? Options()->TemplateID : 0;
    // Falls back to row 0 when no row has the wanted id. Since FormShow sets it to 0, that is the
    // first row unless a template has id 0.
    int row = 0;
    for (int r = 0; r < FTemplates->rowCount(); ++r) {
        if (FTemplates->item(r, IdColumn)->data(Qt::UserRole).toInt() == wanted) {
            row = r;
            break;
        }
    }
    ui->dbgTemplates->selectRow(row);
    ui->dbgTemplates->setCurrentIndex(FTemplates->index(row, NameColumn));
    return true;
}

void TfrmTempSel::cbOKClick()
{
    TGlobalOptions* o = Options();
    if (o && FListRead) {
        const QModelIndex current = ui->dbgTemplates->currentIndex();
        if (current.isValid()) {
            o->TemplateID = FTemplates->item(current.row(), IdColumn)->data(Qt::UserRole).toInt();
            o->TemplateName = FTemplates->item(current.row(), NameColumn)->text();
        } else {
            // An empty list has no row to take: no template, no name.
            o->TemplateID = 0;
            o->TemplateName.clear();
        }
    }
    accept();
}

void TfrmTempSel::chkUpdSerNumClick()
{
    if (TGlobalOptions* o = Options())
        o->AlwaysEnterSerialNumber = ui->chkUpdSerNum->isChecked();
}
