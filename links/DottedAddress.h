#pragma once
// Dotted IPv4 addresses as the dock table holds them and the dock setup
// window reads them: four parts of one to three decimal digits, each 0 to
// 255. A part with leading zeros is decimal ("192.168.010.005" is
// 192.168.10.5), never octal as the C library's and Qt's own address parsers
// read it. Everything that connects to or pings a dock, and every reader of
// the dock table, goes through here.

#include <QString>

#include <optional>

// The address of Text when it is exactly four such parts (nothing around
// them); nullopt otherwise.
std::optional<quint32> ParseDottedDecimal(const QString& Text);

// The canonical text of an address ("192.168.10.5").
QString DottedDecimalText(quint32 Address);

// The text to connect to or ping for an address as stored or typed: a dotted
// address (blanks around it allowed) in canonical form; any other text (a
// host name) trimmed and otherwise as it is.
QString DockAddressText(const QString& Text);
