#pragma once
// String values of the local-machine hive (the registry stand-in of platform/).

#include <QString>

// The largest value, in bytes, that ReadRegistryString accepts: its buffer.
inline constexpr int RegistryReadBufferSize = 513;

// The text of a value under Key, up to its first zero character; empty when
// the key or the value is missing or cannot be read, and when the value's data
// (as stored, UTF-8) are longer than RegistryReadBufferSize bytes.
QString ReadRegistryString(const QString& Key, const QString& ValueName);
// Stores Text as a string value under Key, creating the key when missing.
// True exactly when the value was stored.
bool WriteRegistryString(const QString& Key, const QString& ValueName, const QString& Text);
