/*
 * Runs the security login dialog. Each typed character in the two edits goes through a
 * per-character filter. OK first compares the trimmed, upper-cased entries with the service login,
 * and otherwise asks the Users table through a connection of its own. Every path leaves its
 * verdict in LoginResult and AccessLevel before the dialog closes. A program-caused show resets
 * the verdict and a program-caused hide clears both edits, so a new showing keeps neither earlier
 * input nor an earlier verdict.
 */
#include "shell/DBLogin.h"

#include "ui_DBLogin.h"

#include "shell/DBConnection.h"
#include "shell/GlobalOptions.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QVariant>

TfrmDBLogin* frmDBLogin = nullptr;

namespace {

// A missing or all-blank registry value falls back to Default. Either result is upper-cased, so OK
// compares case-insensitively by upper-casing the typed text too.
QString ServiceSetting(const QString& Name, const QString& Default)
{
    const QString stored = ReadRegistryString(NorvaleRegKey, Name).trimmed();
    return (stored.isEmpty() ? Default : stored).toUpper();
}

}  // namespace

QString ServiceUserID() { return ServiceSetting(ServiceUserIDValue, DefaultServiceUserID); }

QString ServicePassword() { return ServiceSetting(ServicePasswordValue, DefaultServicePassword); }

bool LoginKeyAllowed(char16_t Code)
{
    // The code is a single UTF-16 unit, so any character above 122, including every non-ASCII one,
    // is rejected.
    return Code == 8 || Code == 13 || Code == 20 || (Code >= 35 && Code <= 38) || Code == 40 || Code == 41 ||
           Code == 43 || (Code >= 45 && Code <= 62) || (Code >= 64 && Code <= 95) || (Code >= 97 && Code <= 122);
}

bool IsLoginEditingKey(int Key)
{
    switch (Key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

TfrmDBLogin::TfrmDBLogin(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfrmDBLogin>())
{
    ui->setupUi(this);
    connect(ui->cb_OK, &QPushButton::clicked, this, [this] { cb_OKClick(); });
    connect(ui->cb_Cancel, &QPushButton::clicked, this, [this] { cb_CancelClick(); });
    ui->edtUserID->installEventFilter(this);
    ui->edtPW->installEventFilter(this);
    // FormCreate
    LoginResult = LoginVerdict::NotChecked;
    ui->edtUserID->clear();
    ui->edtPW->clear();
}

TfrmDBLogin::~TfrmDBLogin()
{
    if (frmDBLogin == this)
        frmDBLogin = nullptr;
}

QLineEdit* TfrmDBLogin::edtUserID() const { return ui->edtUserID; }
QLineEdit* TfrmDBLogin::edtPW() const { return ui->edtPW; }
QPushButton* TfrmDBLogin::cb_OK() const { return ui->cb_OK; }
QPushButton* TfrmDBLogin::cb_Cancel() const { return ui->cb_Cancel; }

void TfrmDBLogin::showEvent(QShowEvent* Event)
{
    // Only shows caused by the program (show, exec) reset the state; a spontaneous show from the
    // window system keeps it.
    if (!Event->spontaneous()) {
        // A showing begins without a verdict: only OK can give one.
        LoginResult = LoginVerdict::NotChecked;
        AccessLevel = AccessLevels::User;
        ui->edtUserID->setFocus();
    }
    QDialog::showEvent(Event);
}

void TfrmDBLogin::hideEvent(QHideEvent* Event)
{
    // Hiding through accept or reject clears the fields, while a spontaneous hide keeps what was
    // typed.
    if (!Event->spontaneous())
        FormClose();
    QDialog::hideEvent(Event);
}

void TfrmDBLogin::FormClose()
{
    ui->edtUserID->clear();
    ui->edtUserID->setFocus();
    ui->edtPW->clear();
}

bool TfrmDBLogin::eventFilter(QObject* Watched, QEvent* Event)
{
    if ((Watched == ui->edtUserID || Watched == ui->edtPW) && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Moving, deleting, leaving the field or the window: the filter is
        // for typed characters only.
        if (IsLoginEditingKey(key->key()))
            return QDialog::eventFilter(Watched, Event);
        const QString text = key->text();
        // One disallowed character drops the whole event with a beep: a key text "a~" is rejected
        // entirely, since 126 lies outside every allowed range.
        for (const QChar c : text) {
            if (!LoginKeyAllowed(c.unicode())) {
                QApplication::beep();
                return true;  // dropped
            }
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmDBLogin::cb_OKClick()
{
    LoginResult = LoginVerdict::NotChecked;
    AccessLevel = AccessLevels::User;
    const QString userID = ui->edtUserID->text().trimmed();
    const QString password = ui->edtPW->text().trimmed();
    // The service login is decided before the database is asked, so it works with no server at
    // all.
    if (userID.toUpper() == ServiceUserID() && password.toUpper() == ServicePassword()) {
        LoginResult = LoginVerdict::Accepted;
        AccessLevel = AccessLevels::Service;
        accept();
        return;
    }
    // Without a server the verdict stays NotChecked while the dialog still accepts, so callers
    // must read LoginResult rather than exec's return value.
    if (SQLServerAvailable)
        LoginResult = CheckUsersTable(userID, password);
    accept();
}

void TfrmDBLogin::cb_CancelClick()
{
    LoginResult = LoginVerdict::NotChecked;
    reject();
}

uint8_t TfrmDBLogin::CheckUsersTable(const QString& UserID, const QString& Password)
{
    // The query q is declared after db, so it is destroyed first, as the connection requires of
    // every QSqlQuery on it.
    TDBConnection db;
    if (!db.Connect())
        return LoginVerdict::NotChecked;
    QSqlQuery q(db.Database());
    if (!q.prepare(QStringLiteral("SELECT Technician, Administrative FROM Users WHERE User_ID = ? AND Password = ?")))
        return LoginVerdict::NotChecked;
    q.addBindValue(UserID);
    q.addBindValue(Password);
    if (!q.exec())
        return LoginVerdict::NotChecked;
    // No row means the pair is unknown; when several rows match, only the first decides the level.
    if (!q.next())
        return LoginVerdict::NotValid;
    AccessLevel = AccessLevels::User;
    if (q.value(0).toBool())
        AccessLevel = AccessLevels::Technician;
    // Administrative is tested after Technician, so a row with both flags set yields
    // Administrator.
    if (q.value(1).toBool())
        AccessLevel = AccessLevels::Administrator;
    return LoginVerdict::Accepted;
}
