/*
 * Signs and verifies the update control file with Ed25519 through OpenSSL's EVP interface. Both
 * sides read keys through ReadKey, which tries a direct reading of the fixed DER form before
 * OpenSSL's PEM readers. Either way, only Ed25519 keys are accepted. Keys, contexts and BIOs live
 * in unique_ptrs with their free functions, so every early return releases them.
 */
#include "update/update_signature.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TBio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using TCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Takes the oldest queued error, then clears the queue, so a later failure does not report this
// one's leftovers.
QString OpenSslReason() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("no further detail");
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// The DER body of a PEM text (between its BEGIN and END lines); empty when there is none.
QByteArray PemBody(const QByteArray& pem) {
    // Skips to the end of the first BEGIN line and takes everything up to the next END marker.
    // simplified() plus space removal strips line breaks before base64 decoding. Missing BEGIN,
    // newline or END gives an empty result.
    const int begin = pem.indexOf("-----BEGIN ");
    const int bodyAt = begin < 0 ? -1 : pem.indexOf('\n', begin);
    const int end = bodyAt < 0 ? -1 : pem.indexOf("-----END ", bodyAt);
    if (end < 0)
        return {};
    return QByteArray::fromBase64(
        pem.mid(bodyAt + 1, end - bodyAt - 1).simplified().replace(' ', ""));
}

// An Ed25519 key in its one fixed DER form (SubjectPublicKeyInfo, PKCS#8), taken as its raw
// 32 bytes. This needs none of OpenSSL's decoders, which a libcrypto built small (as for
// Windows) may lack: there the PEM reader refused every key, and with it every update.
TKey ReadEd25519(const QByteArray& pem, bool isPrivate) {
    // The DER must be exactly one fixed prefix followed by 32 raw key bytes. Any other length or
    // prefix gives a null key, and ReadKey falls back to OpenSSL's readers.
    static const QByteArray publicPrefix = QByteArray::fromHex("302a300506032b6570032100");
    static const QByteArray privatePrefix = QByteArray::fromHex("302e020100300506032b657004220420");
    const QByteArray& prefix = isPrivate ? privatePrefix : publicPrefix;
    const QByteArray der = PemBody(pem);
    if (der.size() != prefix.size() + 32 || !der.startsWith(prefix))
        return TKey(nullptr, &EVP_PKEY_free);
    const auto* raw = reinterpret_cast<const unsigned char*>(der.constData() + prefix.size());
    return TKey(isPrivate ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw, 32)
                          : EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32),
                &EVP_PKEY_free);
}

TKey ReadKey(const QByteArray& pem, bool isPrivate) {
    // A key from the fallback readers is discarded unless it is Ed25519, so an RSA or EC key
    // yields null here.
    if (TKey key = ReadEd25519(pem, isPrivate))
        return key;
    TBio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        return TKey(nullptr, &EVP_PKEY_free);
    EVP_PKEY* k = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                            : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    TKey key(k, &EVP_PKEY_free);
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

} // namespace

TOutcome VerifyUpdateSignature(const QByteArray& data, const QByteArray& signature,
                               const QByteArray& publicKeyPem) {
    const QString user = QStringLiteral("The update is not signed by the publisher.");
    // Every check below returns the same user text; only the detail names the cause.
    if (publicKeyPem.trimmed().isEmpty())
        return TOutcome::Failure(user, QStringLiteral("this build carries no update key"));
    const TKey key = ReadKey(publicKeyPem, false);
    if (!key)
        return TOutcome::Failure(user, QStringLiteral("the update key is not an Ed25519 public "
                                                      "key: ") +
                                           OpenSslReason());
    if (signature.size() != kUpdateSignatureSize)
        return TOutcome::Failure(user, QStringLiteral("signature has %1 bytes, not %2")
                                           .arg(signature.size())
                                           .arg(kUpdateSignatureSize));
    TCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs the message itself, so init takes no digest, and verification is one
    // EVP_DigestVerify call over the whole data.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return TOutcome::Failure(user, QStringLiteral("verifier: ") + OpenSslReason());
    const int r = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        size_t(data.size()));
    // A mismatch can leave entries in OpenSSL's error queue; clearing it keeps them out of a later
    // OpenSslReason.
    ERR_clear_error();
    if (r != 1)
        return TOutcome::Failure(user, QStringLiteral("signature does not match the control file "
                                                      "and the update key"));
    return TOutcome::Success();
}

TResult<QByteArray> SignUpdateControl(const QByteArray& data, const QByteArray& privateKeyPem) {
    using TSignatureResult = TResult<QByteArray>;
    const TKey key = ReadKey(privateKeyPem, true);
    if (!key)
        return TSignatureResult::Failure(
            QStringLiteral("The key is not an Ed25519 private key in PEM form."), OpenSslReason());
    TCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t len = 0;
    // EVP_DigestSign with a null buffer only reports the signature length in len. The second call
    // fills a buffer of that size and sets len to the bytes written.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1)
        return TSignatureResult::Failure(QStringLiteral("Signing failed."), OpenSslReason());
    QByteArray sig(qsizetype(len), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1)
        return TSignatureResult::Failure(QStringLiteral("Signing failed."), OpenSslReason());
    sig.resize(qsizetype(len));
    return TSignatureResult::Success(sig);
}
