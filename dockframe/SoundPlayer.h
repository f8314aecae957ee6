#pragma once
// The wave player of a dock frame: plays one sound file. A machine without
// audio output is not an error the program stops for: the frame reports a
// failed play in its memo and goes on.

#include <QString>

#include <memory>

class QSoundEffect;

class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    // Starts playing FileName; false when it cannot be played (LastError says why).
    virtual bool Play(const QString& FileName) = 0;
    virtual QString LastError() const = 0;
};

// Plays through Qt Multimedia. The sound effect is created on the first play.
class TWavePlayer : public TSoundPlayer {
public:
    TWavePlayer();
    ~TWavePlayer() override;
    bool Play(const QString& FileName) override;
    QString LastError() const override { return Error; }

private:
    std::unique_ptr<QSoundEffect> Effect;
    QString Error;
};
