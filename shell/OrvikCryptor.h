#pragma once
// Decryption of the database password that the administration program stores
// in the registry: Base64 text, enciphered with RC4 under the SHA-1 digest of
// a pass phrase. Only decryption exists here.

#include <QObject>
#include <QString>

class TOrvikCryptor : public QObject {
public:
    explicit TOrvikCryptor(QObject* Owner = nullptr);

    // The plain text of a stored password. When Text or PassPhrase is empty
    // the message "Invalid data for Decryption!" is shown; the decryption
    // still runs, so an empty Text gives an empty result. Bytes map to
    // characters one to one (Latin-1), as the administration program writes
    // them.
    QString Decrypt(const QString& Text, const QString& PassPhrase);
};
