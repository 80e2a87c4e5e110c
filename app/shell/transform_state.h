#pragma once

#include "features/text_capture/selection_session.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quillory {

// What the user is doing with the captured selection: the session (capture, preview,
// write-back), the writing tool with its options, the difference view and the Ask field.
struct TransformState {
    SelectionSession session;
    QString writingToolId = QStringLiteral("proofread");
    QMap<QString, QString> writingOptions;
    bool showWritingDiff = false;
    QString askPrompt;

    struct Changes {
        std::optional<SelectionSession> session;
        std::optional<QString> writingToolId;
        std::optional<QMap<QString, QString>> writingOptions;
        std::optional<bool> showWritingDiff;
        std::optional<QString> askPrompt;
        bool clearSession = false;
    };
    // Fields not given keep their value; `clearSession` starts the session over and wins over
    // a session given in the same change.
    TransformState copyWith(Changes changes) const;
    bool operator==(const TransformState &) const = default;
};

} // namespace quillory
