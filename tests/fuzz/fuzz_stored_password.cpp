// The stored database password: Base64 text deciphered with RC4 under the
// SHA-1 digest of the pass phrase, for any text and pass phrase.
// Checks: the plain text has as many characters as the Base64 text has
// bytes, and a password enciphered the way the administration program does
// it comes back unchanged.

#include "FuzzSupport.h"

#include "shell/OrvikCryptor.h"
#include "shell/Rc4.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const QString phrase = QString::fromLatin1(fuzzsupport::Piece(in, 128));
    const QByteArray plain = fuzzsupport::Piece(in, 256);
    const QString text = QString::fromLatin1(fuzzsupport::Bytes(in.ConsumeRemainingBytes<uint8_t>()));

    TOrvikCryptor cryptor;
    const QString any = cryptor.Decrypt(text, phrase);
    FUZZ_CHECK(any.size() == QByteArray::fromBase64(text.toLatin1()).size());
    for (QChar c : any)
        FUZZ_CHECK(c.unicode() <= 0xFF);

    if (phrase.isEmpty())
        return 0;
    TRc4 cipher(QCryptographicHash::hash(phrase.toLatin1(), QCryptographicHash::Sha1));
    const QString stored = QString::fromLatin1(cipher.Apply(plain).toBase64());
    FUZZ_CHECK(cryptor.Decrypt(stored, phrase) == QString::fromLatin1(plain));
    return 0;
}
