/*
 * Checks the RC4 cipher against known key, plain and cipher triples and its empty-output cases. It
 * then checks that TOrvikCryptor decrypts base64 stored passwords under the pass phrase that
 * DBPassPhrase() returns, which comes from a registry setting with a built-in default. Recorder()
 * collects the messages the cryptor reports.
 */
#include "shell/DBSettings.h"
#include "shell/OrvikCryptor.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Enciphers the way the administration program does (RC4 is its own inverse).
QString Encipher(const QByteArray& Plain, const QByteArray& PassPhrase)
{
    // The RC4 key is the SHA-1 digest of the pass phrase, and the ciphertext is stored as base64
    // text.
    TRc4 cipher(QCryptographicHash::hash(PassPhrase, QCryptographicHash::Sha1));
    return QString::fromLatin1(cipher.Apply(Plain).toBase64());
}

}  // namespace

TEST(Rc4, MatchesThePublishedKeystreamVectors)
{
    struct Case {
        QByteArray Key, Plain, CipherHex;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        TRc4 enc(c.Key);
        // Streaming the key name makes a failing case identify itself.
        EXPECT_EQ(enc.Apply(c.Plain).toHex(), c.CipherHex) << c.Key.constData();
        // A second cipher built from the same key starts its keystream afresh, so applying it to
        // the ciphertext must give back the plain text.
        TRc4 dec(c.Key);
        EXPECT_EQ(dec.Apply(QByteArray::fromHex(c.CipherHex)), c.Plain);
    }
}

TEST(Rc4, BurntOrUnkeyedCipherGivesNothing)
{
    TRc4 cipher("Key");
    cipher.Burn();
    EXPECT_TRUE(cipher.Apply("Plaintext").isEmpty());
    // An empty key gives empty output just as a burnt cipher does.
    TRc4 unkeyed{QByteArray()};
    EXPECT_TRUE(unkeyed.Apply("x").isEmpty());
}

TEST(OrvikCryptor, DecryptsStoredPasswordsWithTheDefaultPassPhrase)
{
    testing_support::ScopedRegistryFile registry;  // no pass phrase setting
    TOrvikCryptor cryptor;
    EXPECT_EQ(cryptor.Decrypt("YeqqmU/K", DBPassPhrase()), "secret");
    EXPECT_EQ(cryptor.Decrypt("YuC6n03MUpA=", DBPassPhrase()), "postgres");
    // Decrypting under the default pass phrase reports nothing.
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST(OrvikCryptor, KeepsBlanksQuotesAndSemicolonsOfThePassword)
{
    testing_support::ScopedRegistryFile registry;
    TOrvikCryptor cryptor;
    // Blanks, a quote and semicolons inside the decrypted password come back unchanged.
    EXPECT_EQ(cryptor.Decrypt("Ys+6sBfAECfHVdya/ZO=", DBPassPhrase()), "p@ss w'ord;x=1");
}

TEST(OrvikCryptor, EmptyTextOrPassPhraseIsInvalidData)
{
    TOrvikCryptor cryptor;
    EXPECT_EQ(cryptor.Decrypt("", "ZTRAMFELD42"), "");
    // Empty text gives an empty result and exactly one message.
    EXPECT_EQ(Recorder().Messages(), QStringList{"Invalid data for Decryption!"});

    // Clearing between the halves keeps each half's message count separate.
    Recorder().Clear();
    // The decryption still runs with the digest of the empty phrase.
    const QString stored = Encipher("secret", "");
    EXPECT_EQ(cryptor.Decrypt(stored, ""), "secret");
    // An empty pass phrase still decrypts correctly but reports the same message.
    EXPECT_EQ(Recorder().Messages(), QStringList{"Invalid data for Decryption!"});
}

TEST(OrvikCryptor, PassPhraseIsASettingWithTheBuiltInDefault)
{
    testing_support::ScopedRegistryFile registry;
    EXPECT_EQ(DBPassPhrase(), "ZTRAMFELD42");
    ASSERT_TRUE(WriteRegistryString(PassPhraseKey, PassPhraseValue, ""));
    // A stored empty pass phrase counts as unset and gives the default.
    EXPECT_EQ(DBPassPhrase(), "ZTRAMFELD42");

    ASSERT_TRUE(WriteRegistryString(PassPhraseKey, PassPhraseValue, "other"));
    TOrvikCryptor cryptor;
    EXPECT_EQ(cryptor.Decrypt("hFApeXzg", DBPassPhrase()), "secret");
    // Text enciphered under the default phrase no longer decrypts once the setting changes it.
    EXPECT_NE(cryptor.Decrypt("YeqqmU/K", DBPassPhrase()), "secret");
}
