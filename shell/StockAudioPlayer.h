#pragma once
// The wave player of the options window: plays one sound file through Qt
// Multimedia. A machine without audio output is no error of the program: the
// caller shows LastError and goes on.

#include <QString>

#include <memory>

class QSoundEffect;

class TStockAudioPlayer {
public:
    TStockAudioPlayer();
    virtual ~TStockAudioPlayer();
    TStockAudioPlayer(const TStockAudioPlayer&) = delete;
    TStockAudioPlayer& operator=(const TStockAudioPlayer&) = delete;

    // Starts playing FileName; false when it cannot be played (LastError
    // says why).
    virtual bool Play(const QString& FileName);
    QString LastError() const { return Error; }

protected:
    QString Error;

private:
    std::unique_ptr<QSoundEffect> Effect;  // created on the first play
};
