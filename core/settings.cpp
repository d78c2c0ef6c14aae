/*
 * Keeps the program's four settings in one hive key, with the table giving each entry's name, type
 * code and default. Writes pass through ToHive: text becomes a string value, integer and boolean
 * become a DWord, and float becomes the 8 raw bytes of a double. ReadEntry checks the stored type
 * against the table and throws on a mismatch. A missing value is first written with its default,
 * and that default is returned. Save failures are logged every time, but the notice is shown only
 * once per tInfo.
 */
#include "core/settings.h"

#include "core/error_log.h"
#include "platform/errors.h"
#include "platform/hive.h"

#include <array>
#include <cstring>

namespace {

// The order must match tINFOVARIABLE, because InfoEntry indexes this array by the enumerator's
// value.
const std::array<TInfoEntry, 4> kEntries = {{
    {"Browse Path", itText, QVariant(QString())},
    {"Version Check", itText, QVariant(QString())},
    {"Log WebUpdate", itBoolean, QVariant(false)},
    {"Eject After Writing", itBoolean, QVariant(false)},
}};

const char* TypeName(TInfoType t) {
    switch (t) {
    case itText:
        return "String";
    case itInteger:
        return "Integer";
    case itFloat:
        return "Double";
    case itBoolean:
        return "Boolean";
    }
    return "Unknown";
}

[[noreturn]] void ConversionError(const QVariant& v, TInfoType to) {
    // An invalid variant has a null typeName, so "Empty" is shown in its place.
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "Empty"),
                                 QString::fromLatin1(TypeName(to))));
}

THiveValue ToHive(const QVariant& v, TInfoType type) {
    bool ok = true;
    switch (type) {
    case itText:
        if (!v.canConvert<QString>())
            ConversionError(v, type);
        return THiveValue::String(v.toString());
    case itInteger: {
        qint32 i = 0;
        if (v.typeId() == QMetaType::QString) {
            // Strings are trimmed and parsed as decimal integers: " 42 " gives 42, while "4.2"
            // fails.
            i = v.toString().trimmed().toInt(&ok);
        } else if (v.typeId() == QMetaType::Double) {
            double d = v.toDouble();
            // The range is checked before rounding, and qRound64 rounds halves away from zero, so
            // 2.5 is stored as 3.
            ok = d >= -2147483648.0 && d <= 2147483647.0;
            i = qint32(qRound64(d));
        } else {
            qlonglong l = v.toLongLong(&ok);
            // Other types such as bool or qlonglong must fit in 32 signed bits.
            ok = ok && l >= INT32_MIN && l <= INT32_MAX;
            i = qint32(l);
        }
        if (!ok)
            ConversionError(v, type);
        // The bit pattern is kept: -1 is stored as 0xFFFFFFFF, and ReadEntry's qint32 cast turns
        // it back into -1.
        return THiveValue::DWord(quint32(i));
    }
    case itFloat: {
        double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok)
                                                    : v.toDouble(&ok);
        if (!ok)
            ConversionError(v, type);
        // The bytes are the host's in-memory layout of the double; ReadEntry demands exactly
        // sizeof(double) of them.
        QByteArray b(sizeof d, 0);
        std::memcpy(b.data(), &d, sizeof d);
        return THiveValue::Binary(b);
    }
    case itBoolean: {
        bool value = false;
        if (v.typeId() == QMetaType::Bool) {
            value = v.toBool();
        } else if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            // The words "true" and "false" match in any case. Other text is read as a number, so
            // "0" gives false, "2.5" gives true, and "yes" throws.
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                value = true;
            else if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                value = false;
            else {
                double d = s.toDouble(&ok);
                if (!ok)
                    ConversionError(v, type);
                value = d != 0;
            }
        } else {
            double d = v.toDouble(&ok);
            if (!ok)
                ConversionError(v, type);
            value = d != 0;
        }
        return THiveValue::DWord(value ? 1 : 0);
    }
    }
    // Reached only for a type code outside the four handled cases.
    ConversionError(v, type);
}

} // namespace

const TInfoEntry& InfoEntry(tINFOVARIABLE Indx) {
    // at() throws std::out_of_range for an index past the four entries.
    return kEntries.at(size_t(Indx));
}

// Gives the table default converted to the entry's type, without touching the hive.
QVariant tInfo::ReturnVariableConst(tINFOVARIABLE Indx) const {
    const TInfoEntry& e = InfoEntry(Indx);
    switch (e.Type) {
    case itText:
        return QVariant(e.Default.toString());
    case itInteger:
        return QVariant(qint32(e.Default.toInt()));
    case itFloat:
        return QVariant(e.Default.toDouble());
    case itBoolean:
        return QVariant(e.Default.toBool());
    }
    return e.Default;
}

bool tInfo::OpenKey() {
    // The notice is sent as a non-error, and the false result makes reads return an invalid
    // QVariant and writes do nothing.
    if (RegPath.isEmpty()) {
        if (FNotice)
            FNotice(QStringLiteral("Set Info.RegPath"), false);
        return false;
    }
    return reg.OpenKey(RegPath, true);
}

QVariant tInfo::ReadEntry(const TInfoEntry& e) {
    if (!OpenKey())
        return {};
    const QString name = QString::fromLatin1(e.Name);
    // A damaged or unreadable store is reported by the hive in its own words.
    const std::optional<THiveValue> stored = reg.ReadValue(RegPath, name);
    if (!stored) {
        // If this write fails, SaveFailed reports it and the default is still returned.
        WriteEntry(e, e.Default);
        return e.Default;
    }
    auto invalid = [&] {
        return ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    };
    switch (e.Type) {
    case itText:
        // An expandable string is accepted as text as well.
        if (stored->type != THiveType::String && stored->type != THiveType::ExpandString)
            throw invalid();
        return QVariant(stored->text);
    case itInteger:
        if (stored->type != THiveType::DWord)
            throw invalid();
        return QVariant(qint32(stored->dword));
    case itFloat: {
        if (stored->type != THiveType::Binary)
            throw invalid();
        // A binary value of the wrong length is reported with the hive's own data-error text.
        if (stored->binary.size() != int(sizeof(double)))
            throw ERegistryException(HiveGetDataError(name));
        double d = 0;
        std::memcpy(&d, stored->binary.constData(), sizeof d);
        return QVariant(d);
    }
    case itBoolean:
        if (stored->type != THiveType::DWord)
            throw invalid();
        return QVariant(stored->dword != 0);
    }
    throw invalid();
}

void tInfo::WriteEntry(const TInfoEntry& e, const QVariant& V) {
    if (!OpenKey())
        return;
    // A value that cannot be converted throws EVariantError before WriteValue runs, so the stored
    // value is left as it was.
    const THiveValue value = ToHive(V, e.Type); // converts before anything is written
    const QString name = QString::fromLatin1(e.Name);
    try {
        reg.WriteValue(RegPath, name, value);
    } catch (const ERegistrySaveError& failure) {
        SaveFailed(failure);
    }
}

void tInfo::SaveFailed(const std::exception& e) {
    LogError(e, ErrorLogPath.isEmpty() ? DefaultErrorLogPath() : ErrorLogPath);
    // Once: a full disk fails every save after the first, and one box says it all.
    if (FSaveFailureShown)
        return;
    FSaveFailureShown = true;
    if (FNotice)
        FNotice(ErrorMessage(e), true);
}

QVariant tInfo::ReturnVariable(tINFOVARIABLE Indx) {
    return ReadEntry(InfoEntry(Indx));
}

void tInfo::SetVariable(tINFOVARIABLE Indx, const QVariant& V) {
    WriteEntry(InfoEntry(Indx), V);
}
