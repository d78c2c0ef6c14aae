#pragma once

// OAuth 1.0 signing (HMAC-SHA1) of the web file store's requests and the URL encoding it
// rests on.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

QByteArray Utf8Encode(const QString& text);
// OAuth percent-encoding of every byte except ASCII letters, digits and "-._~".
QString UrlEncode(const QByteArray& bytes);
// The same over the UTF-8 bytes of the text.
QString UrlEncode(const QString& text);
// Seconds since 1970-01-01 UTC, rounded, in decimal.
QString GenerateTimestamp();
// MD5 of the millisecond tick counter's decimal text, 32 upper-case hex digits.
QString GenerateNonce();
QByteArray HmacSha1(const QString& data, const QString& key);
QString Base64Encode(const QByteArray& bytes);
QString ExtractUrlFileName(const QString& path);
QString ExtractUrlPath(const QString& path);

// The pieces of one signed request, so that the signing can be checked on its own.
// Parameter text: before + the OAuth parameters (with "&oauth_token=" + token when a
// token is given) + after; the caller keeps the names in ascending order.
QString OAuthParameterText(const QString& before, const QString& consumerKey, const QString& nonce,
                           const QString& timestamp, const std::optional<QString>& token,
                           const QString& after);
// METHOD&UrlEncode(url)&UrlEncode(params)
QString OAuthSignatureBase(const QByteArray& method, const QString& url, const QString& params);
// Base64 of HMAC-SHA1 over the base, keyed with consumerSecret&tokenSecret.
QString OAuthSignature(const QString& base, const QString& consumerSecret,
                       const QString& tokenSecret);
// url?params&oauth_signature=...
QString OAuthSignedUrl(const QByteArray& method, const QString& url, const QString& params,
                       const QString& consumerSecret, const QString& tokenSecret);

// A path inside a URL: encoded like a parameter value, slashes kept.
QString EncodeUrlPath(const QString& path);
// A parameter value: UrlEncode over its UTF-8 bytes.
QString EncodeParam(const QString& value);
// "a=1&b=2" (a token answer) as its name and value pairs; a part without "=" has an empty
// value.
QMap<QString, QString> SplitPairs(const QByteArray& text);
