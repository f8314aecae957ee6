#pragma once
// The "Select QC Template" window. In the QC run mode the main window shows
// it modally at start-up: it lists the database's templates that apply to
// either instrument kind, by name, and OK hands the chosen one back in
// GlobalOptions.TemplateID and TemplateName; the check box sets
// GlobalOptions.AlwaysEnterSerialNumber. There is no cancel button: closing
// the window keeps what the showing began with (id 0, "Generic(No Change)"),
// and so does OK when the list could not be read at all. Each showing reads
// the list anew through a connection of its own that is closed at once.
// Layout: resources/TempSel.ui.

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QPushButton;
class QStandardItemModel;
class QTableView;
namespace Ui {
class TfrmTempSel;
}

inline const QString NoTemplatesText =
    QStringLiteral("No templates in database.  Please use Database to create a template");
inline const QString TemplateDBFailedText = QStringLiteral(
    "The connection to database server or the Vendal database has failed.  The program cannot start until it is "
    "resolved.  Do you want to try to resolve the problem?");

class TfrmTempSel : public QDialog {
public:
    explicit TfrmTempSel(QWidget* Parent = nullptr);
    ~TfrmTempSel() override;

    QTableView* dbgTemplates() const;
    QCheckBox* chkUpdSerNum() const;
    QPushButton* cbOK() const;
    // The listed rows: column 0 templateid, column 1 templatename.
    QStandardItemModel* Templates() const { return FTemplates; }

    // Reads the list; false (and, with ShowErrors, the warning) when the
    // database could not be read.
    bool GetTemplates(bool ShowErrors);
    void cbOKClick();
    void chkUpdSerNumClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmTempSel> ui;
    QStandardItemModel* FTemplates;
    bool FListRead = false;
};

// The window created at program start; nullptr before and after it.
extern TfrmTempSel* frmTempSel;
