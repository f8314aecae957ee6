/*
 * Uses QDir's native separator, so the appended character is a backslash only on Windows.
 */
#include "shell/TrailingBackslash.h"

#include <QDir>

QString AddTrailingBackslash(const QString& Text)
{
    const QChar separator = QDir::separator();
    return Text.endsWith(separator) ? Text : Text + separator;
}
