#pragma once

#include "core/window/floating_placement.h"
#include "shell/assistant_category.h"
#include "features/personal_apps/personal_app.h"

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

// The floating window's situation: the open panel, the orb, the layout and the open
// category. What happens to the captured selection is the transform state. Immutable: every
// change is a copyWith.
struct FloatingShellState {
    FloatingUiMode mode = FloatingUiMode::collapsed;
    QPointF orbScreen{80, 160};
    bool visible = true;
    bool dragging = false;
    std::optional<AssistantCategory> selectedCategory;
    std::optional<QString> resultTitle;
    bool hotkeyCapture = false;
    std::optional<QString> hotkeyError;
    std::optional<OverlayLayout> layout;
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
        std::optional<OverlayLayout> layout;
        std::optional<QString> contextToolId;
        std::optional<QList<PersonalAppSummary>> personalApps;
        bool clearCategory = false;
        bool clearResult = false;
        bool clearHotkeyError = false;
    };

    // Fields not given keep their value; a field becomes absent only through its clear flag,
    // which wins over a value given for the same field. The layout is never cleared.
    FloatingShellState copyWith(Changes changes) const;

    bool operator==(const FloatingShellState &) const = default;
};

} // namespace quillory
