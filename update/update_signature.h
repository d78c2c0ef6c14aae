#pragma once

#include "platform/outcome.h"

#include <QByteArray>

// Detached Ed25519 signatures over the control file's exact bytes. The signature file
// holds the 64 raw signature bytes, as `openssl pkeyutl -sign -rawin` writes them.
// Keys are PEM texts (`openssl genpkey -algorithm ed25519`, `openssl pkey -pubout`).

constexpr int kUpdateSignatureSize = 64;

// Success only when `signature` is a valid Ed25519 signature of `data` by `publicKeyPem`.
TOutcome VerifyUpdateSignature(const QByteArray& data, const QByteArray& signature,
                               const QByteArray& publicKeyPem);

TResult<QByteArray> SignUpdateControl(const QByteArray& data, const QByteArray& privateKeyPem);
