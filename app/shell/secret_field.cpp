/*
 * Replaces the accessible object of a marked text field with one that reports bullets in place of
 * the typed characters. protect() puts the mark on the item and installs a factory, which Qt calls
 * when it needs an interface for an object and which answers for marked items alone. The interface
 * keeps no copy of the field's data: a query reads the item's current properties, and both the
 * value and the text interface go through _masked(), which uses nothing but the length.
 */
#include "shell/secret_field.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QtQml/qqml.h>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillory {

namespace {

// A dynamic property, so the mark lives and dies with the item and no list of protected fields has
// to be kept.
constexpr const char *kSecretProperty = "_quillorySecretField";
constexpr char16_t kBullet = u'\u2022';

// What the accessibility bridge sees of a protected field.
class SecretFieldAccessible : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit SecretFieldAccessible(QQuickItem *item) : QAccessibleObject(item) { }

    // Null once the item is destroyed, which an interface can outlive, so callers check it first.
    // The cast holds because the factory passes on nothing but QQuickItems.
    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QWindow *window() const override { return item() ? item()->window() : nullptr; }

    QAccessibleInterface *parent() const override
    {
        // The nearest ancestor whose accessible object lists this field among its children.
        for (QQuickItem *p = item() ? item()->parentItem() : nullptr; p; p = p->parentItem()) {
            QAccessibleInterface *candidate = QAccessible::queryAccessibleInterface(p);
            // A client that walks up must reach an object that also lists this field when walked
            // down; ancestors that do not are passed over, and the window is the last resort.
            if (candidate && candidate->indexOfChild(this) >= 0)
                return candidate;
        }
        if (item() && item()->window())
            return QAccessible::queryAccessibleInterface(item()->window());
        return nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text type) const override
    {
        if (!item())
            return {};
        switch (type) {
        case QAccessible::Name: {
            const QString name = _attached("name").toString();
            // A field without an accessible name is announced by its placeholder.
            return name.isEmpty() ? item()->property("placeholderText").toString() : name;
        }
        case QAccessible::Description:
            return _attached("description").toString();
        case QAccessible::Value:
            return _masked();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        QQuickItem *i = item();
        if (!i || !i->window() || !i->isVisible())
            return {};
        // Scene coordinates are the window's own, so the window does the step to the screen. The
        // size is cut to whole pixels: a width of 99.8 becomes 99.
        const QPointF topLeft = i->mapToScene(QPointF(0, 0));
        return QRect(i->window()->mapToGlobal(topLeft.toPoint()), QSize(int(i->width()), int(i->height())));
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QQuickItem *i = item();
        if (!i)
            return s;
        s.passwordEdit = true;
        s.editable = !i->property("readOnly").toBool();
        s.focusable = true;
        s.focused = i->hasActiveFocus();
        s.disabled = !i->isEnabled();
        s.invisible = !i->isVisible() || !i->window() || !i->window()->isVisible();
        return s;
    }

    // Text: bullets only. No selection can be read, so none is reported.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return item() ? item()->property("cursorPosition").toInt() : 0; }
    // Moves the real cursor of the field; unlike setText and setSelection, this request is carried
    // out.
    void setCursorPosition(int position) override
    {
        if (item())
            item()->setProperty("cursorPosition", position);
    }
    QString text(int startOffset, int endOffset) const override
    {
        // Cut from the bullets, not from the field: with 5 characters typed, offsets 1 to 3 give
        // two bullets.
        return _masked().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return _length(); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    int _length() const { return item() ? item()->property("length").toInt() : 0; }
    QString _masked() const { return QString(_length(), QChar(kBullet)); }
    // A property of the item's Accessible attached object (its name, its description).
    QVariant _attached(const char *name) const
    {
        // The context lets the name Accessible be resolved through the imports of the item's QML
        // file. A property that cannot be read gives an invalid QVariant, which text() turns into
        // an empty string.
        return QQmlProperty::read(item(), QStringLiteral("Accessible.") + QLatin1String(name), qmlContext(item()));
    }
};

QAccessibleInterface *secretFieldFactory(const QString &, QObject *object)
{
    // Null makes Qt ask the next factory, so unmarked objects keep their usual interface.
    if (!SecretField::isProtected(object))
        return nullptr;
    return new SecretFieldAccessible(static_cast<QQuickItem *>(object));
}

} // namespace

SecretField::SecretField(QObject *parent) : QObject(parent)
{
}

bool SecretField::isProtected(const QObject *object)
{
    return object && qobject_cast<const QQuickItem *>(object) && object->property(kSecretProperty).toBool();
}

void SecretField::protect(QQuickItem *field)
{
    if (!field || isProtected(field))
        return;
    // The mark must be in place before the queries below, because the factory decides by it.
    field->setProperty(kSecretProperty, true);
    // Installed once Qt Quick's own factory exists, so that this one is asked first.
    QAccessible::installFactory(&secretFieldFactory);
    // An interface the bridge made before the field was protected would still read its text.
    if (QAccessible::isActive()) {
        const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(field));
        QAccessibleInterface *current = QAccessible::accessibleInterface(id);
        if (current && !dynamic_cast<SecretFieldAccessible *>(current)) {
            // Qt caches interfaces by object, so a query alone would return the old one again.
            // Deleting it first sends the next query through the factories, where the marked field
            // gets its masked interface.
            QAccessible::deleteAccessibleInterface(id);
            QAccessible::queryAccessibleInterface(field);
        }
    }
}

} // namespace quillory
