#pragma once
// The "Security Login" window. Callers show it modally (exec) before a
// protected command and then read the verdict from the globals LoginResult
// and AccessLevel (ShellGlobals.h). The service login is checked first
// (settings ServiceUserID and ServicePassword under Software\Halvorn\Norvale,
// compared after trimming and upper-casing), then the Users table through a
// connection of its own, with both values bound.
//
// Every showing starts from the verdict "not checked" (2) and level 100, so
// closing the window by any way other than OK leaves no earlier verdict
// behind. Nothing typed, and neither service value, is ever logged or shown.
// Layout: resources/DBLogin.ui.

#include <QDialog>
#include <QString>

#include <memory>

class QLineEdit;
class QPushButton;
namespace Ui {
class TfrmDBLogin;
}

// Settings of the service login (registry stand-in, Software\Halvorn\Norvale).
inline const QString ServiceUserIDValue = QStringLiteral("ServiceUserID");
inline const QString ServicePasswordValue = QStringLiteral("ServicePassword");
inline const QString DefaultServiceUserID = QStringLiteral("SV");
inline const QString DefaultServicePassword = QStringLiteral("MARSHQUILT");

// The service login's user id and password as compared: the setting (its
// default when missing or blank), trimmed and upper-cased.
QString ServiceUserID();
QString ServicePassword();

// The key filter of both edits: backspace (8), return (13), 20, 35-38, 40,
// 41, 43, 45-62, 64-95 and 97-122 pass; every other character is dropped.
bool LoginKeyAllowed(char16_t Code);
// Keys that move, delete, leave the field or close the window (Tab, Delete,
// Esc, the arrows, Backspace, Home, End ...): they pass the key filter
// whatever text they carry; the filter applies to typed characters.
bool IsLoginEditingKey(int Key);

class TfrmDBLogin : public QDialog {
public:
    explicit TfrmDBLogin(QWidget* Parent = nullptr);
    ~TfrmDBLogin() override;

    QLineEdit* edtUserID() const;
    QLineEdit* edtPW() const;
    QPushButton* cb_OK() const;
    QPushButton* cb_Cancel() const;

    // The buttons' handlers: both set the verdict and close the window.
    void cb_OKClick();
    void cb_CancelClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormClose();
    // The Users row of the user id and password: 0 with the level set, 1
    // when there is none, 2 when the database cannot be asked.
    uint8_t CheckUsersTable(const QString& UserID, const QString& Password);

    std::unique_ptr<Ui::TfrmDBLogin> ui;
};

// The window created at program start; nullptr before and after it.
extern TfrmDBLogin* frmDBLogin;
