#include "shell/Rc4.h"

#include <utility>

TRc4::TRc4(const QByteArray& Key)
{
    if (Key.isEmpty() || Key.size() > 256)
        return;
    for (int n = 0; n < 256; ++n)
        S[n] = static_cast<uint8_t>(n);
    uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        j = static_cast<uint8_t>(j + S[n] + static_cast<uint8_t>(Key[n % Key.size()]));
        std::swap(S[n], S[j]);
    }
    Keyed = true;
}

TRc4::~TRc4() { Burn(); }

QByteArray TRc4::Apply(const QByteArray& Data)
{
    if (!Keyed)
        return {};
    QByteArray out(Data.size(), '\0');
    for (qsizetype n = 0; n < Data.size(); ++n) {
        I = static_cast<uint8_t>(I + 1);
        J = static_cast<uint8_t>(J + S[I]);
        std::swap(S[I], S[J]);
        const uint8_t k = S[static_cast<uint8_t>(S[I] + S[J])];
        out[n] = static_cast<char>(static_cast<uint8_t>(Data[n]) ^ k);
    }
    return out;
}

void TRc4::Burn()
{
    volatile uint8_t* p = S.data();
    for (size_t n = 0; n < S.size(); ++n)
        p[n] = 0;
    volatile uint8_t* i = &I;
    volatile uint8_t* j = &J;
    *i = 0;
    *j = 0;
    Keyed = false;
}

void WipeBytes(QByteArray& Data)
{
    if (Data.isEmpty())
        return;
    volatile char* p = Data.data();  // detaches: only this copy is wiped
    for (qsizetype n = 0; n < Data.size(); ++n)
        p[n] = 0;
}
