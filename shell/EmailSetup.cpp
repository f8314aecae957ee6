#include "shell/EmailSetup.h"

#include "ui_EmailSetup.h"

#include "platform/Dialogs.h"
#include "shell/CharArrayToString.h"
#include "shell/DateText.h"
#include "shell/GlobalVars.h"

#include <QDateTime>
#include <QHideEvent>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>

TfrmEmailSetup* frmEmailSetup = nullptr;

namespace {

const QColor StatusEnabledColour(Qt::darkGreen);
const QColor StatusDisabledColour(Qt::red);
const QColor TestPendingColour(Qt::black);
const QColor TestSentColour(Qt::darkGreen);
const QColor TestFailedColour(Qt::red);

void SetColour(QLabel* Label, const QColor& Colour)
{
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Colour);
    Label->setPalette(p);
}

// "Now" in the program's default date-and-time form.
QString NowText()
{
    const QLocale settings = GlobalVars ? GlobalVars->GlobalOptions.FormatSettings : QLocale::system();
    return FormatDateTimeText(QDateTime::currentDateTime(), settings);
}

// A fixed text field as the label shows it: the text ends at the field's
// first zero character.
QString FieldLabelText(std::span<const uint8_t> Field)
{
    const QString text = CharArrayToString(Field);
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

}  // namespace

TfrmEmailSetup::TfrmEmailSetup(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TfrmEmailSetup>()), FRetryTimer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FRetryTimer->setSingleShot(true);
    connect(FRetryTimer, &QTimer::timeout, this, [this] { tmr_EmailTestingTimer(); });
    connect(ui->cmd_OK, &QPushButton::clicked, this, [this] { cmd_OKClick(); });
    connect(ui->cmd_TestEmail, &QPushButton::clicked, this, [this] { cmd_TestEmailClick(); });

    frmEmailSetup = this;
}

TfrmEmailSetup::~TfrmEmailSetup()
{
    if (frmEmailSetup == this)
        frmEmailSetup = nullptr;
}

int TfrmEmailSetup::ShowFor(TNorvaleDock* Dock)
{
    SetTargetDock(Dock);
    QPointer<TNorvaleDock> dock(Dock);
    TDockProtocol::TOnEmailDelivery previous;
    if (dock) {
        previous = dock->OnEmailDelivered;
        dock->OnEmailDelivered = [this](QObject* Sender, bool Sucessul) { NorvaleDock1EmailDelivered(Sender, Sucessul); };
    }
    const int result = exec();
    if (dock)
        dock->OnEmailDelivered = previous;
    return result;
}

void TfrmEmailSetup::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        FormActivate();
}

void TfrmEmailSetup::hideEvent(QHideEvent* Event)
{
    if (!Event->spontaneous())
        FRetryTimer->stop();
    QDialog::hideEvent(Event);
}

void TfrmEmailSetup::FormActivate()
{
    FRetryTimer->stop();
    ui->lblTestEmail->clear();
    ui->cmd_TestEmail->setEnabled(false);
    if (!FTargetDock) {
        platform::Dialogs().ShowMessage(EmailNoDockText, platform::MsgKind::Information);
        return;
    }
    // Only a dock on the network can send e-mail.
    ui->cmd_TestEmail->setEnabled(FTargetDock->USBDevice() == nullptr);
    ui->lblEmailInfo->setText(EmailInfoText);

    const TDockConfigRecord& r = *FTargetDock->Config();
    if (r.OptionBit(dockconfig::Enable_EmailingIndex)) {
        ui->lblEmailStatusValue->setText(QStringLiteral("Enabled"));
        SetColour(ui->lblEmailStatusValue, StatusEnabledColour);
    } else {
        ui->lblEmailStatusValue->setText(QStringLiteral("Disabled"));
        SetColour(ui->lblEmailStatusValue, StatusDisabledColour);
    }
    QStringList parts;
    for (uint8_t b : r.SmtpServer)
        parts << QString::number(b);
    ui->lblSMTPAddressValue->setText(parts.join(QLatin1Char('.')));
    ui->lblEmailAddressValue->setText(FieldLabelText(r.EmailAddress));
    ui->lblEmailAddTextValue->setText(FieldLabelText(r.EmailExtraText));
}

void TfrmEmailSetup::SetTestLine(const QString& Text, const QColor& Colour)
{
    SetColour(ui->lblTestEmail, Colour);
    ui->lblTestEmail->setText(Text);
}

void TfrmEmailSetup::cmd_OKClick() { accept(); }

void TfrmEmailSetup::cmd_TestEmailClick()
{
    if (!FTargetDock)
        return;
    SetTestLine(EmailSendingText, TestPendingColour);
    ui->cmd_TestEmail->setEnabled(false);
    // The command waits for the dock's answer; a delivery report that
    // arrives meanwhile is shown as it comes. A refused request gets no
    // report at all: say so and let the user try again.
    if (!FTargetDock->SendTestEmail()) {
        SetTestLine(EmailRefusedText.arg(NowText()), TestFailedColour);
        ui->cmd_TestEmail->setEnabled(true);
    }
}

void TfrmEmailSetup::NorvaleDock1EmailDelivered(QObject* Sender, bool Sucessul)
{
    if (Sucessul) {
        FRetryTimer->stop();
        ui->cmd_TestEmail->setEnabled(true);
        SetTestLine(EmailSentText.arg(NowText()), TestSentColour);
    } else {
        // The dock retries by itself; the notice tells the user it does.
        ui->cmd_TestEmail->setEnabled(false);
        FRetryTimer->start(platform::Ms(RetryNoticeDelay));
        SetTestLine(EmailFailedText.arg(NowText()), TestFailedColour);
    }
}

void TfrmEmailSetup::tmr_EmailTestingTimer()
{
    FRetryTimer->stop();
    SetTestLine(EmailResendingText.arg(NowText()), TestFailedColour);
}
