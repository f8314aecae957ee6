#pragma once

#include <QString>

// Keeps, in order, only blank, "!", "#", "$", "%", "&", "'", ",", "-", ".",
// "/", the digits and the letters A-Z, a-z; trims blanks at both ends; returns
// Default when nothing is left. Used for free-text gas lot and order numbers.
QString FilterPrintable(const QString& Text, const QString& Default);
