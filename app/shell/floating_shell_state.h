#pragma once

#include "core/window/floating_placement.h"
#include "features/floating_ui/models/assistant_category.h"
#include "features/personal_apps/personal_app.h"
#include "features/text_capture/selection_session.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quillory {

// Which panel the floating window shows beside the orb.
enum class FloatingUiMode {
    collapsed,
    expanded,
    settings,
    selectionWorkbench,
    commandPalette,
    personalApps,
    meetingNotetaker,
    catalogLab,
};

// The shell's whole visible situation. Immutable: every change is a copyWith.
struct FloatingShellState {
    FloatingUiMode mode = FloatingUiMode::collapsed;
    QPointF orbScreen{80, 160};
    bool visible = true;
    bool dragging = false;
    std::optional<AssistantCategory> selectedCategory;
    std::optional<QString> resultTitle;
    bool hotkeyCapture = false;
    std::optional<QString> hotkeyError;
    QString askPrompt;
    std::optional<OverlayLayout> layout;
    SelectionSession session;
    QString writingToolId = QStringLiteral("proofread");
    QMap<QString, QString> writingOptions;
    bool showWritingDiff = false;
    QString contextToolId;
    QList<PersonalAppSummary> personalApps;

    struct Changes {
        std::optional<FloatingUiMode> mode;
        std::optional<QPointF> orbScreen;
        std::optional<bool> visible;
        std::optional<bool> dragging;
        std::optional<AssistantCategory> selectedCategory;
        std::optional<QString> resultTitle;
        std::optional<bool> hotkeyCapture;
        std::optional<QString> hotkeyError;
        std::optional<QString> askPrompt;
        std::optional<OverlayLayout> layout;
        std::optional<SelectionSession> session;
        std::optional<QString> writingToolId;
        std::optional<QMap<QString, QString>> writingOptions;
        std::optional<bool> showWritingDiff;
        std::optional<QString> contextToolId;
        std::optional<QList<PersonalAppSummary>> personalApps;
        bool clearCategory = false;
        bool clearResult = false;
        bool clearHotkeyError = false;
        bool clearSession = false;
    };

    // Fields not given keep their value; a field becomes absent only through its clear flag,
    // which wins over a value given for the same field. The layout is never cleared.
    FloatingShellState copyWith(Changes changes) const;

    bool operator==(const FloatingShellState &) const = default;
};

} // namespace quillory
