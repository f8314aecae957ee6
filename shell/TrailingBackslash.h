#pragma once

#include <QString>

// Text with the native path separator appended unless it already ends with
// one; an empty Text gives the separator alone.
QString AddTrailingBackslash(const QString& Text);
