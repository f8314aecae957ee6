#pragma once
// The "Network/Alias Dock Setup" window: a grid over the dock table with a
// navigator, buttons that set the mode of every row, the network verification
// and listening intervals, and the discovery of network docks that adds newly
// seen docks to the table. Shown without being modal; created once at program
// start (the global frmDockSetup names it), so the dock frames may call
// GetDockInfo and AutoDetectDocks while it is closed or open. Layout:
// resources/DockSetup.ui.

#include "links/DockEnumerator.h"
#include "shell/DockDefDataSet.h"
#include "shell/DockTable.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
namespace Ui {
class TfrmDockSetup;
}

class TfrmDockSetup : public QMainWindow {
public:
    explicit TfrmDockSetup(QWidget* Parent = nullptr);
    ~TfrmDockSetup() override;

    // Discovery of network docks (single-gas kind), owned by the window.
    TDockEnumerator* DockEnumerator1;

    // Starts a discovery; each reply inserts or updates a dock's row.
    void AutoDetectDocks();
    // The row of a discovered dock (TDockSetupTable::UpdateDockInfo).
    bool UpdateDockInfo(const QString& Serial, const QString& IPAddress, bool& Changed);
    // The stored address of a dock (TDockSetupTable::GetDockInfo and GetDockIPAddress).
    bool GetDockInfo(uint32_t Serial, QString& IPAddress, std::optional<TDockDefRow>* InvalidRow = nullptr);
    bool GetDockIPAddress(const QString& SerialText, QString& IPAddress,
                          std::optional<TDockDefRow>* InvalidRow = nullptr);

    // The interval controls from and to GlobalOptions, and into the registry.
    void LoadControls();
    void UpdateGlobalOptions();
    void SaveNewDefaults();
    // Row counts of the table in status panel 0.
    void UpdateStatusBar();
    // Sets the mode of every row after asking; LIVE and LISTENING only up to
    // their caps, the rows beyond a cap DISABLED.
    bool UpdateAllRecords(const QString& Mode);

    // The grid's data and the navigator's operations. Moving to another row
    // posts a row in edit first; a refused post keeps the row in edit.
    TDockDefDataSet* ADOQuery1() const { return FDataSet; }
    bool First();
    bool Prior();
    bool Next();
    bool Last();
    bool Insert();
    bool Delete();
    bool Edit();
    bool Post();
    void Cancel();

    QString StatusText() const;
    TDockSetupTable& Table() { return FTable; }

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormShow();
    void FormClose();
    bool ADOQuery1BeforePost(TDockDefRow& Row);
    void ADOQuery1AfterPost();
    void ADOQuery1AfterDelete();
    void DockEnumerator1ListChanged(QObject* Sender);
    void ModeButtonClick(const QString& Mode);
    void RequeryGrid();
    void ChangeGrid(const std::function<void()>& Change);

    bool MoveTo(int Row);
    void CommitGridEditor();
    void ShowCurrentRow();
    void GridCurrentRowChanged(int Row);
    void UpdateNavigator();
    void StartGridEditor();

    std::unique_ptr<Ui::TfrmDockSetup> ui;
    TDockSetupTable FTable;
    TDockDefDataSet* FDataSet;
    QLabel* FStatusPanel0;
    bool FSyncingGrid = false;
};

// The window created at program start; nullptr before and after it.
extern TfrmDockSetup* frmDockSetup;

// Texts of the window.
inline const QString DockSetupCloseText =
    QStringLiteral("Any changes made to the Dock Setup will not be reflected until the software is restarted!");
