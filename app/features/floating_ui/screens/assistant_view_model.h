#pragma once

#include "core/window/windows_host.h"
#include "shell/shell_view_model.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantMap>

#include <optional>

class QQuickWindow;

namespace quillory {

// Which panel the floating window shows for a shell state, and with what.
struct PanelRoute {
    // The panel the state asks for ("" when collapsed).
    QString panel;
    // Changes whenever the panel must start from a fresh state (another tool of the same
    // category); "" where the panel keeps its fields.
    QString key;
    // The header title a stand-in panel shows while the asked-for panel is not available.
    QString title;
    // What the panel starts from, taken from the state.
    QVariantMap inputs;

    bool operator==(const PanelRoute &) const = default;
};

// The floating assistant: where the orb and the panel frame go for the current layout and UI
// scale, which panel the frame holds, and the step after each frame that keeps the device
// pixel ratio entry and the host's clickable regions in step with what is on screen.
class AssistantViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double orbSize READ orbSize NOTIFY changed)
    Q_PROPERTY(double orbX READ orbX NOTIFY changed)
    Q_PROPERTY(double orbY READ orbY NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool orbBusy READ orbBusy NOTIFY changed)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY changed)
    Q_PROPERTY(double panelX READ panelX NOTIFY changed)
    Q_PROPERTY(double panelY READ panelY NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth NOTIFY changed)
    Q_PROPERTY(double panelHeight READ panelHeight NOTIFY changed)
    Q_PROPERTY(QString panel READ panel NOTIFY changed)
    Q_PROPERTY(QString panelType READ panelType NOTIFY changed)
    Q_PROPERTY(QString panelKey READ panelKey NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap panelInputs READ panelInputs NOTIFY changed)
    // Changes exactly when the loaded panel has to be created anew.
    Q_PROPERTY(QString panelIdentity READ panelIdentity NOTIFY changed)
    Q_PROPERTY(bool hotkeyCapture READ hotkeyCapture NOTIFY changed)
    // The measured items: the orb and the panel frame.
    Q_PROPERTY(QQuickItem *orbItem READ orbItem WRITE setOrbItem NOTIFY itemsChanged)
    Q_PROPERTY(QQuickItem *panelItem READ panelItem WRITE setPanelItem NOTIFY itemsChanged)

public:
    // The panel that stands in for every panel that is not available.
    static constexpr const char *fallbackPanel = "SelectionWorkbench";

    explicit AssistantViewModel(QObject *parent = nullptr);
    ~AssistantViewModel() override;

    static PanelRoute routeFor(const FloatingShellState &state, const SelectionSession &session);
    // True when the module holds the panel's QML type.
    static bool panelAvailable(const QString &panel);
    // The device pixel ratio changed enough to lay the window out again.
    static bool ratioDiffers(double seen, double stored) { return seen - stored > 0.01 || stored - seen > 0.01; }
    // The clickable regions for the orb and the panel frame (window coordinates, logical
    // pixels), in physical pixels: orb first, then the panel.
    static QList<ClickableRegion> regionsFor(std::optional<QRectF> orb, std::optional<QRectF> panel, double ratio);

    double orbSize() const;
    double orbX() const;
    double orbY() const;
    bool expanded() const;
    bool recording() const;
    bool orbBusy() const;
    bool panelVisible() const;
    double panelX() const;
    double panelY() const;
    double panelWidth() const;
    double panelHeight() const;
    QString panel() const { return route().panel; }
    QString panelType() const;
    QString panelKey() const { return route().key; }
    QString panelTitle() const { return route().title; }
    QVariantMap panelInputs() const { return route().inputs; }
    QString panelIdentity() const;
    bool hotkeyCapture() const;
    PanelRoute route() const;

    QQuickItem *orbItem() const { return m_orbItem; }
    void setOrbItem(QQuickItem *item);
    QQuickItem *panelItem() const { return m_panelItem; }
    void setPanelItem(QQuickItem *item);

    // The orb's and the drag handle's gestures.
    Q_INVOKABLE void tapOrb();
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void updateDrag();
    Q_INVOKABLE void endDrag();

    // Makes the scope hand every captured shortcut to the shell.
    Q_INVOKABLE void attachHotkeyScope(QObject *scope);

    // The step after a frame, with this frame's ratio and the measured rectangles (window
    // coordinates, logical pixels; none for an item that is absent or not laid out): keeps
    // the ratio entry in step (a new layout pass when it moved by more than 0.01) and sends
    // the clickable regions to the host when they differ from the last ones sent.
    void afterFrame(double ratio, std::optional<QRectF> orb, std::optional<QRectF> panel);
    // Measures the items and runs afterFrame.
    Q_INVOKABLE void measureFrame();

    // The regions last sent to the host.
    const std::optional<QList<ClickableRegion>> &publishedRegions() const { return m_published; }

signals:
    void itemsChanged();

protected:
    // The orb follows the meeting recorder too.
    void onAttached() override;

private:
    void _watchWindow();
    static std::optional<QRectF> _measure(QQuickItem *item);

    QPointer<QQuickItem> m_orbItem;
    QPointer<QQuickItem> m_panelItem;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_recorderConnection;
    std::optional<QList<ClickableRegion>> m_published;
};

} // namespace quillory
