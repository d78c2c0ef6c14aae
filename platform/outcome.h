#pragma once

#include <QString>
#include <utility>

// The one shape of an expected failure in the cores: what the user is told and what goes
// into the error log. Only a window or the tool decides how to show it (box, icon, exit
// code). The unexpected stays an exception.
struct TOutcome {
    bool Ok = true;
    QString UserText;  // empty on success
    QString LogDetail; // empty on success; paths, system reasons, what was being done

    static TOutcome Success() { return {}; }
    static TOutcome Failure(QString userText, QString logDetail = {}) {
        TOutcome o;
        o.Ok = false;
        o.UserText = std::move(userText);
        o.LogDetail = std::move(logDetail);
        return o;
    }
    explicit operator bool() const { return Ok; }
};

// An outcome that carries a value on success.
template <class T> struct TResult : TOutcome {
    T Value{};

    static TResult Success(T value) {
        TResult r;
        r.Value = std::move(value);
        return r;
    }
    static TResult Failure(QString userText, QString logDetail = {}) {
        TResult r;
        static_cast<TOutcome&>(r) = TOutcome::Failure(std::move(userText), std::move(logDetail));
        return r;
    }
    static TResult From(const TOutcome& failure) {
        TResult r;
        static_cast<TOutcome&>(r) = failure;
        return r;
    }
};
