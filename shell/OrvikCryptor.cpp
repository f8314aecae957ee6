#include "shell/OrvikCryptor.h"

#include "platform/Dialogs.h"
#include "shell/Rc4.h"

#include <QCryptographicHash>

TOrvikCryptor::TOrvikCryptor(QObject* Owner) : QObject(Owner) {}

QString TOrvikCryptor::Decrypt(const QString& Text, const QString& PassPhrase)
{
    QString result;
    if (Text.isEmpty() || PassPhrase.isEmpty())
        platform::Dialogs().ShowMessage(QStringLiteral("Invalid data for Decryption!"));

    QByteArray phrase = PassPhrase.toLatin1();
    QByteArray key = QCryptographicHash::hash(phrase, QCryptographicHash::Sha1);
    WipeBytes(phrase);
    QByteArray data = QByteArray::fromBase64(Text.toLatin1());
    {
        TRc4 cipher(key);
        QByteArray plain = cipher.Apply(data);
        result = QString::fromLatin1(plain);
        WipeBytes(plain);
    }  // the cipher state is wiped here
    WipeBytes(key);
    WipeBytes(data);
    return result;
}
