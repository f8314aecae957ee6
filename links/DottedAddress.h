#pragma once
// Dotted IPv4 addresses as the dock table holds them and the dock setup
// window reads them: exactly four parts of one to three decimal digits, each
// 0 to 255, joined by single dots, with nothing before, between or after
// them. A part with leading zeros is decimal ("192.168.010.005" is
// 192.168.10.5), never octal as the C library's and Qt's own address parsers
// read it. Every other text is no dock address: not the octal, hexadecimal,
// short or single-number forms those parsers take ("0x7f.1", "127.1",
// "2130706433" all reach 127.0.0.1 there), not a fifth part or a trailing
// dot, not blanks around the address, and not a host name to look up.
// Everything that connects to or pings a dock, and every reader of the dock
// table, goes through here.

#include <QString>

#include <optional>

// The address of Text when it is exactly four such parts; nullopt otherwise.
std::optional<quint32> ParseDottedDecimal(const QString& Text);

// The canonical text of an address ("192.168.10.5").
QString DottedDecimalText(quint32 Address);

// The text to connect to or ping for a dock address as stored or typed: the
// canonical form of a dotted address; nullopt for any other text, which is
// then neither connected to, pinged nor looked up.
std::optional<QString> DockAddressText(const QString& Text);
