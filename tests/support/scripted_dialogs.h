/*
 * Stands in for the program's dialogs in tests. Each Message, OpenFile and SaveFile call is first
 * recorded in a list, then answered from the front of its own queue, which the test fills
 * beforehand. When a queue is empty the call answers Ok for a message and nullopt (cancel) for a
 * file dialog, so a test queues only the answers it cares about. SetParentSource only keeps the
 * source it was handed, so a test can check what the program entry passed.
 */
#pragma once

#include "platform/user_dialogs.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

// Records every message and file dialog and answers with what the test queued.
class ScriptedDialogs : public TUserDialogs {
public:
    // The arguments of one Message call, kept in the order the calls came.
    struct Shown {
        QString Text;
        TMsgIcon Icon;
        TMsgButtons Buttons;
        QString Caption;
    };

    TMsgResult Message(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                       const QString& caption) override {
        Messages.append({text, icon, buttons, caption});
        // With nothing queued every message is answered Ok, whatever its buttons are.
        if (MessageAnswers.empty())
            return TMsgResult::Ok;
        TMsgResult r = MessageAnswers.front();
        MessageAnswers.pop_front();
        return r;
    }

    std::optional<QString> OpenFile(const TFileOpenRequest& request) override {
        FileRequests.append(request);
        if (FileAnswers.empty())
            return std::nullopt;
        // A queued nullopt is consumed like any other answer and returns cancel, the same as an
        // empty queue.
        const bool chosen = FileAnswers.front().has_value();
        const QString file = chosen ? *FileAnswers.front() : QString();
        FileAnswers.pop_front();
        return chosen ? std::optional<QString>(file) : std::nullopt;
    }

    std::optional<QString> SaveFile(const TFileOpenRequest& request) override {
        SaveRequests.append(request);
        if (SaveAnswers.empty())
            return std::nullopt;
        const std::optional<QString> answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }

    void SetParentSource(std::function<QWidget*()> source) override {
        ParentSource = std::move(source);
    }

    // Only the message texts, in the order shown, to compare with the quoted texts.
    QStringList Texts() const {
        QStringList t;
        for (const Shown& s : Messages)
            t << s.Text;
        return t;
    }

    QList<Shown> Messages;
    std::deque<TMsgResult> MessageAnswers;
    QList<TFileOpenRequest> FileRequests;
    std::deque<std::optional<QString>> FileAnswers; // nullopt = cancel
    QList<TFileOpenRequest> SaveRequests;
    std::deque<std::optional<QString>> SaveAnswers; // nullopt = cancel
    std::function<QWidget*()> ParentSource;         // as the program entry handed it
};
