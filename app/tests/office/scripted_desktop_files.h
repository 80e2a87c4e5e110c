#pragma once

// The desktop's file dialogs and opener for tests: answers come from queues the test fills,
// every offer is recorded, and a dialog can be held open until the panel that asked for it
// goes away.

#include "features/office_tools/desktop_files.h"

#include <QCoroSignal>
#include <QPointer>

#include <deque>

namespace quillory::testing {

class ScriptedDesktopFiles : public DesktopFiles {
public:
    struct SaveOffer {
        QString suggestedName;
        FileTypeGroup types;
    };

    // The paths the next open dialogs answer with (nullopt: cancelled). Empty: cancelled.
    std::deque<std::optional<QString>> openAnswers;
    // The folder the save dialog answers in, with the suggested name (or `saveAnswer` when set).
    QString saveFolder;
    std::optional<QString> saveAnswer;
    bool cancelSaves = false;
    // Dialogs stay open until the asking panel is destroyed.
    bool holdDialogs = false;
    bool opens = true;

    QList<FileTypeGroup> openOffers;
    QList<SaveOffer> saveOffers;
    QStringList opened;

    QCoro::Task<std::optional<QString>> chooseFileToOpen(QObject *context, FileTypeGroup types) override
    {
        openOffers.append(types);
        if (holdDialogs) {
            co_await _heldUntilGone(context);
            co_return std::nullopt;
        }
        if (openAnswers.empty())
            co_return std::nullopt;
        const std::optional<QString> answer = openAnswers.front();
        openAnswers.pop_front();
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> chooseSaveLocation(QObject *context, QString suggestedName,
                                                           FileTypeGroup types) override
    {
        saveOffers.append({suggestedName, types});
        if (holdDialogs) {
            co_await _heldUntilGone(context);
            co_return std::nullopt;
        }
        if (cancelSaves)
            co_return std::nullopt;
        if (saveAnswer)
            co_return *saveAnswer;
        co_return saveFolder + QLatin1Char('/') + suggestedName;
    }

    bool openInApplication(const QString &path) override
    {
        opened << path;
        return opens;
    }

private:
    static QCoro::Task<> _heldUntilGone(QObject *context)
    {
        QPointer<QObject> guard(context);
        if (guard)
            co_await qCoro(context, &QObject::destroyed);
    }
};

} // namespace quillory::testing
