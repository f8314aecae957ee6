#include "shell/DockTable.h"

#include "links/DottedAddress.h"
#include "shell/ValidateIPAddress.h"

// The values of the dock table's columns: modes, addresses and serial
// numbers.

// --- Values ----------------------------------------------------------------

QStringList DockModeList() { return {DockModes::Disabled, DockModes::Live, DockModes::Listening}; }

bool IsNoNetworkAddress(const QString& Address)
{
    QString text = Address.trimmed();
    return ValidateIPAddress(text) && text == QLatin1String("0.0.0.0");
}

// --- Serial numbers --------------------------------------------------------

TDockSerialCheck CheckDockSerialText(QString& Text)
{
    const QString trimmed = Text.trimmed();
    qsizetype digitsFrom = (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (trimmed.size() <= digitsFrom)
        return TDockSerialCheck::NotNumeric;
    for (qsizetype i = digitsFrom; i < trimmed.size(); ++i)
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9'))
            return TDockSerialCheck::NotNumeric;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return TDockSerialCheck::OutOfRange;  // digits beyond any serial number
    if (value < 1 || value > qlonglong(MaxDockSerial))
        return TDockSerialCheck::OutOfRange;
    Text = FormatDockSerialText(uint32_t(value));
    return TDockSerialCheck::Valid;
}

QString FormatDockSerialText(uint32_t Serial) { return QStringLiteral("%1").arg(Serial, 5, 10, QLatin1Char('0')); }

bool DiscoveryReplySerial(const QString& Reply, QString& Serial)
{
    const qsizetype hash = Reply.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return false;
    QString text = Reply.mid(hash + 1).trimmed();
    if (!text.isEmpty() && !text.back().isDigit())
        text = text.chopped(1).trimmed();
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const uint value = text.toUInt();
    if (value < 1 || value > MaxDockSerial)
        return false;
    Serial = FormatDockSerialText(value);
    return true;
}

void FormatIPAddress(const std::array<uint8_t, 4>& Bytes, QString& Text)
{
    if (Bytes == std::array<uint8_t, 4>{}) {
        Text = NoNetworkAddress;
        return;
    }
    Text = DottedDecimalText(quint32(Bytes[0]) << 24 | quint32(Bytes[1]) << 16 | quint32(Bytes[2]) << 8 | Bytes[3]);
}

QString FormatIPAddress(const std::array<uint8_t, 4>& Bytes)
{
    QString text;
    FormatIPAddress(Bytes, text);
    return text;
}
