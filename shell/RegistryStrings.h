#pragma once
// String values of the local-machine hive (the registry stand-in of platform/).

#include <QString>

// The text of a value under Key; empty when the key or the value is missing or
// cannot be read.
QString ReadRegistryString(const QString& Key, const QString& ValueName);
// Stores Text as a string value under Key, creating the key when missing.
// True exactly when the value was stored.
bool WriteRegistryString(const QString& Key, const QString& ValueName, const QString& Text);
