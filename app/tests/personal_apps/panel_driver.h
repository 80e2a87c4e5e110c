#pragma once

// Drives a panel of the floating window as a person would: controls are found by their
// object names, brought into view, clicked (never so soon after the last click that the two
// make a double click), typed into, pasted into and chosen from.

#include "support/screen_fixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>

namespace quillory::testing {

class PanelDriver {
public:
    explicit PanelDriver(ScreenFixture &fixture) : f(fixture) { }

    QQuickItem *item(const QString &name) { return f.require(name); }

    // The named control's text, or "(not shown)".
    QString text(const QString &name)
    {
        QQuickItem *i = f.find(name);
        return i ? i->property("text").toString() : QStringLiteral("(not shown)");
    }

    // Clicks the named control once it is on screen, scrolled into view first.
    bool tap(const QString &name)
    {
        if (!QTest::qWaitFor([&] { return f.find(name) != nullptr; }, 10000)) {
            qWarning("%s is not on screen", qPrintable(name));
            return false;
        }
        (void)QQuickTest::qWaitForPolish(&f.window);
        QQuickItem *target = f.find(name);
        for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
            if (p->inherits("QQuickFlickable")) {
                const qreal top = target->mapToItem(p, QPointF(0, 0)).y();
                const qreal bottom = top + target->height();
                const qreal contentY = p->property("contentY").toReal();
                if (top < 0)
                    p->setProperty("contentY", std::max<qreal>(0, contentY + top - 8));
                else if (bottom > p->height())
                    p->setProperty("contentY", contentY + bottom - p->height() + 8);
                (void)QQuickTest::qWaitForPolish(&f.window);
                break;
            }
        }
        click(target);
        return true;
    }

    // Clears the named text control and types `value` into it with key events.
    void typeInto(const QString &name, const QString &value)
    {
        QQuickItem *field = f.require(name);
        QVERIFY(field);
        field->setProperty("text", QString());
        f.type(field, value);
    }

    // Pastes the clipboard into the named text control with Ctrl+V.
    void pasteInto(const QString &name)
    {
        QQuickItem *field = f.require(name);
        QVERIFY(field);
        field->forceActiveFocus();
        QTest::keyClick(&f.window, Qt::Key_V, Qt::ControlModifier);
    }

    // Opens the named drop-down and picks `choice` from its list.
    void choose(const QString &name, const QString &choice)
    {
        QVERIFY(tap(name));
        QTRY_VERIFY(f.popupItem(choice));
        QQuickItem *option = f.popupItem(choice);
        QTRY_VERIFY(!option->property("pressed").toBool());
        ScreenFixture::scrollIntoView(option);
        (void)QQuickTest::qWaitForPolish(&f.window);
        click(option);
    }

private:
    void click(QQuickItem *target)
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (m_lastClick.isValid() && m_lastClick.elapsed() <= interval)
            QTest::qWait(int(interval - m_lastClick.elapsed()) + 50);
        f.click(target);
        m_lastClick.start();
    }

    ScreenFixture &f;
    QElapsedTimer m_lastClick;
};

} // namespace quillory::testing
