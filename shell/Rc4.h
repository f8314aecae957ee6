#pragma once
// The RC4 stream cipher: the keystream from its first byte, no initialisation
// vector, no bytes discarded. Encryption and decryption are the same
// operation. The state is wiped when the object is burnt or destroyed.

#include <QByteArray>

#include <array>
#include <cstdint>

class TRc4 {
public:
    // Key: 1 to 256 bytes; an empty key gives a cipher that Apply refuses
    // (it returns an empty result).
    explicit TRc4(const QByteArray& Key);
    ~TRc4();
    TRc4(const TRc4&) = delete;
    TRc4& operator=(const TRc4&) = delete;

    // Data combined with the next bytes of the keystream; as long as Data.
    QByteArray Apply(const QByteArray& Data);
    // Wipes the state; Apply then returns an empty result.
    void Burn();

private:
    std::array<uint8_t, 256> S{};
    uint8_t I = 0;
    uint8_t J = 0;
    bool Keyed = false;
};

// Overwrites the bytes of Data with zeros in a way the compiler keeps.
void WipeBytes(QByteArray& Data);
