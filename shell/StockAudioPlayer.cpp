/*
 * Plays one sound file through a sound effect created on first use, and records in the error text
 * why a file could not be played.
 */
#include "shell/StockAudioPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

TStockAudioPlayer::TStockAudioPlayer() = default;
TStockAudioPlayer::~TStockAudioPlayer() = default;

bool TStockAudioPlayer::Play(const QString& FileName)
{
    const QFileInfo file(FileName);
    if (!file.isFile() || !file.isReadable()) {
        Error = QStringLiteral("Cannot open file %1").arg(FileName);
        return false;
    }
    // One effect is kept, so each play after the first reuses it with a new source.
    if (!Effect)
        Effect = std::make_unique<QSoundEffect>();
    Effect->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    if (Effect->status() == QSoundEffect::Error) {
        Error = QStringLiteral("Cannot play file %1").arg(FileName);
        return false;
    }
    Effect->play();
    Error.clear();
    return true;
}
