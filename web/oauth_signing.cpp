// OAuth 1.0 signing (HMAC-SHA1) and the URL encoding it rests on.
#include "web/oauth_signing.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

// ---------------------------------------------------------------- free functions

QByteArray Utf8Encode(const QString& text) {
    return text.toUtf8();
}

// Each byte outside the unreserved set becomes "%" and two upper-case hex digits: a space (0x20)
// gives "%20", and the two UTF-8 bytes of "é" give "%C3%A9".
QString UrlEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Going through unsigned char keeps b in 0..255, so b >> 4 and b & 0x0F both index the
        // 16-entry table, even for bytes above 0x7F.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString UrlEncode(const QString& text) {
    return UrlEncode(Utf8Encode(text));
}

QString GenerateTimestamp() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Adding 500 before the division rounds to the nearest second: 1499 ms gives 1, 1500 ms gives
    // 2.
    return QString::number((ms + 500) / 1000);
}

QString GenerateNonce() {
    // The steady clock counts from the system's start, like the tick counter.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Only the low 32 bits of the millisecond count are kept, so the text repeats after about 49.7
    // days of running.
    const QByteArray tick = QByteArray::number(quint32(quint64(ms)));
    return QString::fromLatin1(QCryptographicHash::hash(tick, QCryptographicHash::Md5).toHex())
        .toUpper();
}

QByteArray HmacSha1(const QString& data, const QString& key) {
    return QMessageAuthenticationCode::hash(data.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1);
}

QString Base64Encode(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QString ExtractUrlFileName(const QString& path) {
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? path : path.mid(i + 1);
}

QString ExtractUrlPath(const QString& path) {
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : path.left(i + 1);
}

QString OAuthParameterText(const QString& before, const QString& consumerKey, const QString& nonce,
                           const QString& timestamp, const std::optional<QString>& token,
                           const QString& after) {
    // Nothing is put between before and the first OAuth name, or between oauth_version and after,
    // so a non-empty before must end with "&" and a non-empty after must begin with one. The
    // values go in as given, not encoded.
    QString p = before + QStringLiteral("oauth_consumer_key=") + consumerKey +
                QStringLiteral("&oauth_nonce=") + nonce +
                QStringLiteral("&oauth_signature_method=HMAC-SHA1&oauth_timestamp=") + timestamp;
    if (token)
        p += QStringLiteral("&oauth_token=") + *token;
    p += QStringLiteral("&oauth_version=1.0") + after;
    return p;
}

QString OAuthSignatureBase(const QByteArray& method, const QString& url, const QString& params) {
    // The parameter text is encoded as a whole, so its "&" and "=" turn into %26 and %3D, and any
    // %XX already in it turns into %25XX.
    return QString::fromLatin1(method) + QLatin1Char('&') + UrlEncode(url) + QLatin1Char('&') +
           UrlEncode(params);
}

QString OAuthSignature(const QString& base, const QString& consumerSecret,
                       const QString& tokenSecret) {
    // The key joins both secrets as given, without encoding them; Base64 of the 20-byte digest is
    // always 28 characters.
    return Base64Encode(HmacSha1(base, consumerSecret + QLatin1Char('&') + tokenSecret));
}

QString OAuthSignedUrl(const QByteArray& method, const QString& url, const QString& params,
                       const QString& consumerSecret, const QString& tokenSecret) {
    const QString s =
        OAuthSignature(OAuthSignatureBase(method, url, params), consumerSecret, tokenSecret);
    // The parameters go into the URL exactly as they were signed, while the Base64 signature is
    // encoded because its "+", "/" and "=" are not unreserved.
    return url + QLatin1Char('?') + params + QStringLiteral("&oauth_signature=") + UrlEncode(s);
}

QString EncodeUrlPath(const QString& path) {
    // UrlEncode writes upper-case hex, so every slash shows as exactly "%2F" and is put back; a
    // literal "%2F" in the path was encoded to "%252F" and stays.
    return UrlEncode(Utf8Encode(path)).replace(QStringLiteral("%2F"), QStringLiteral("/"));
}

QString EncodeParam(const QString& value) {
    return UrlEncode(Utf8Encode(value));
}

QMap<QString, QString> SplitPairs(const QByteArray& text) {
    QMap<QString, QString> pairs;
    // Values are not percent-decoded, and a repeated name keeps its last value because
    // QMap::insert replaces. An empty text still yields one part, stored as an empty name with an
    // empty value.
    for (const QByteArray& part : text.trimmed().split('&')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            pairs.insert(QString::fromUtf8(part), QString());
        else
            pairs.insert(QString::fromUtf8(part.left(eq)), QString::fromUtf8(part.mid(eq + 1)));
    }
    return pairs;
}
