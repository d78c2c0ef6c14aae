#pragma once

// JSON reading shared by the store client and its metadata objects (not part of the
// web core's interface).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace storejson {

// A member's value as text: strings as they are, numbers in their plain form.
inline QString JsonText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return v.toVariant().toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

inline bool JsonBool(const QJsonValue& v) {
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString())
        return v.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    return false;
}

// Read as text, then as a whole number; 0 when it is none.
inline quint64 JsonUInt64(const QJsonValue& v) {
    const QString t = JsonText(v).trimmed();
    bool ok = false;
    const qlonglong s = t.toLongLong(&ok);
    if (ok)
        return s < 0 ? 0 : quint64(s);
    const qulonglong u = t.toULongLong(&ok);
    return ok ? u : 0;
}

inline std::optional<QJsonObject> ParseObject(const QByteArray& text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace storejson
