/*
 * Translates between the values of the platform channel and the selection types, and builds the
 * labels that say where a selection came from. Reading is mostly lenient: a missing, null or
 * unsuitable entry gives a fallback, and numbers and text are converted into each other where that
 * works. A reply becomes a SelectionOutcome, which carries a context only if the reply names a
 * window. The context can be written back to a map for the host.
 */
#include "features/text_capture/selection_models.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillory {

namespace ch = channels;

namespace {

const ch::Value *present(const ch::Value &map, std::string_view key)
{
    // Treats a missing key and an explicit null alike, so callers need only one test before using
    // a fallback.
    const ch::Value *v = map.find(key);
    return (v && !v->isNull()) ? v : nullptr;
}

QString textAt(const ch::Value &map, std::string_view key, const QString &fallback)
{
    const ch::Value *v = present(map, key);
    // A value that is not a string is converted rather than refused: a hwnd sent as the integer
    // 1234 is kept as "1234".
    return v ? channelValueText(*v) : fallback;
}

int intAt(const ch::Value &map, std::string_view key, int fallback)
{
    const ch::Value *v = map.find(key);
    // A missing key is passed on as a null value, which leaves the choice of the fallback to
    // _asInt alone.
    return SelectionContext::_asInt(v ? *v : ch::Value(), fallback);
}

ch::Value str(const QString &s)
{
    return ch::Value(s.toStdString());
}

} // namespace

QString channelValueText(const ch::Value &value)
{
    switch (value.type()) {
    case ch::Value::Type::null:
        return QStringLiteral("null");
    case ch::Value::Type::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case ch::Value::Type::int32:
        return QString::number(value.get<std::int32_t>());
    case ch::Value::Type::int64:
        return QString::number(value.get<std::int64_t>());
    case ch::Value::Type::float64: {
        const double d = value.get<double>();
        // Whole numbers keep one decimal, so 3.0 gives "3.0" and not "3". Fractions, values from
        // 1e15 upwards and non-finite ones take the shortest form below.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(d, 'f', 1);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case ch::Value::Type::string:
        return QString::fromStdString(value.get<std::string>());
    default:
        return QString::fromStdString(value.toDebugString());
    }
}

int SelectionContext::_asInt(const ch::Value &value, int fallback)
{
    if (const auto *i = value.getIf<std::int32_t>())
        return *i;
    if (const auto *l = value.getIf<std::int64_t>()) {
        // A value outside the int range gives the fallback, because a plain cast would cut it off:
        // 4294967296 would turn into 0.
        if (*l >= std::numeric_limits<int>::min() && *l <= std::numeric_limits<int>::max())
            return static_cast<int>(*l);
        return fallback;
    }
    if (value.isNull())
        return fallback;
    bool ok = false;
    // Everything else goes through its text. The string " 42 " gives 42, but the double 3.0 reads
    // "3.0", which is not an integer, and gives the fallback, as does a boolean.
    const int parsed = channelValueText(value).trimmed().toInt(&ok, 10);
    return ok ? parsed : fallback;
}

SelectionContext SelectionContext::fromMap(const ch::Value &map)
{
    SelectionContext c;
    // The fallback of each text field is the default the new object already holds.
    c.text = textAt(map, "text", c.text);
    c.hwnd = textAt(map, "hwnd", c.hwnd);
    c.controlHwnd = textAt(map, "controlHwnd", c.controlHwnd);
    c.processId = intAt(map, "processId", 0);
    c.processName = textAt(map, "processName", c.processName);
    c.windowTitle = textAt(map, "windowTitle", c.windowTitle);
    c.appKind = textAt(map, "appKind", c.appKind);
    c.className = textAt(map, "className", c.className);
    c.automationId = textAt(map, "automationId", c.automationId);
    c.runtimeId = textAt(map, "runtimeId", c.runtimeId);
    c.captureMethod = textAt(map, "captureMethod", c.captureMethod);
    c.replaceStrategy = textAt(map, "replaceStrategy", c.replaceStrategy);
    const ch::Value *native = map.find("canNativeReplace");
    // Counts as true only for a real boolean true; a missing key or the text "true" gives false.
    c.canNativeReplace = native && native->isBool() && native->get<bool>();
    // -1 stands for a position that was not given, since 0 is a valid one.
    c.selStart = intAt(map, "selStart", -1);
    c.selEnd = intAt(map, "selEnd", -1);
    const ch::Value *restored = map.find("clipboardRestored");
    // The reverse of the other flags: only an explicit false counts as not restored, and a missing
    // key reads as restored.
    c.clipboardRestored = !(restored && restored->isBool() && !restored->get<bool>());
    const ch::Value *truncated = map.find("truncated");
    c.truncated = truncated && truncated->isBool() && truncated->get<bool>();
    return c;
}

ch::Value SelectionContext::toChannelMap() const
{
    // ch::Map orders its keys itself; the codec writes them in that order. The key set is
    // what the host reads back.
    ch::Map m;
    // Mirrors the keys that fromMap reads, except "truncated", which is not sent back. A key
    // renamed on one side has to be renamed on the other.
    m[ch::Value("text")] = str(text);
    m[ch::Value("hwnd")] = str(hwnd);
    m[ch::Value("controlHwnd")] = str(controlHwnd);
    m[ch::Value("processId")] = ch::Value(std::int32_t(processId));
    m[ch::Value("processName")] = str(processName);
    m[ch::Value("windowTitle")] = str(windowTitle);
    m[ch::Value("appKind")] = str(appKind);
    m[ch::Value("className")] = str(className);
    m[ch::Value("automationId")] = str(automationId);
    m[ch::Value("runtimeId")] = str(runtimeId);
    m[ch::Value("captureMethod")] = str(captureMethod);
    m[ch::Value("replaceStrategy")] = str(replaceStrategy);
    m[ch::Value("canNativeReplace")] = ch::Value(canNativeReplace);
    m[ch::Value("selStart")] = ch::Value(std::int32_t(selStart));
    m[ch::Value("selEnd")] = ch::Value(std::int32_t(selEnd));
    m[ch::Value("clipboardRestored")] = ch::Value(clipboardRestored);
    return ch::Value(std::move(m));
}

QString SelectionContext::sourceLabel() const
{
    const QString title = windowTitle.trimmed();
    if (!title.isEmpty())
        return title + QStringLiteral(" (") + processName + QLatin1Char(')');
    if (!processName.isEmpty())
        return processName;
    return appKind;
}

QString SelectionContext::displaySource() const
{
    // Example: "*notes.txt (/tmp/x) - gedit" loses the asterisk and the folder, splits into
    // "notes.txt" and "gedit", and comes out as the two joined by a long dash. The process name,
    // with "notepad.exe" turned into "Notepad", is used only when the title names no application.
    QString application = processName.trimmed();
    if (application.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        application.chop(4);
    if (!application.isEmpty())
        application[0] = application[0].toUpper();

    QString title = windowTitle.trimmed();
    // Many editors put an asterisk in front of the title while there are unsaved changes.
    if (title.startsWith(u'*'))
        title = title.mid(1).trimmed();
    // "notes.txt (/tmp/x) - gedit": a folder in brackets says nothing the name does not.
    static const QRegularExpression folder(QStringLiteral(R"(\s*\((?:~|/|[A-Za-z]:\\)[^)]*\))"));
    title.remove(folder);
    // Blanks are required on both sides, so the hyphen in "read-me.txt" does not split the name.
    static const QRegularExpression separator(QStringLiteral(R"(\s+[-\x{2013}\x{2014}|]\s+)"));
    QStringList parts = title.split(separator, Qt::SkipEmptyParts);
    // "Inbox - Mail", "notes.txt - Mousepad": the last part names the application.
    if (parts.size() > 1)
        application = parts.takeLast().trimmed();
    // Only the first part is used and middle ones are dropped: "a.txt - project - Editor" keeps
    // "a.txt" and "Editor".
    QString document = parts.isEmpty() ? QString() : parts.first().trimmed();
    const qsizetype slash = std::max(document.lastIndexOf(u'/'), document.lastIndexOf(u'\\'));
    // A path is cut to its last component, "/srv/docs/a.txt" to "a.txt". One that ends in a slash
    // stays whole, as nothing would be left of it.
    if (slash >= 0 && slash + 1 < document.size())
        document = document.mid(slash + 1);

    // When the title only repeats the application, the name is shown once. If neither is known,
    // appKind is what remains.
    if (document.isEmpty() || document.compare(application, Qt::CaseInsensitive) == 0)
        return application.isEmpty() ? (document.isEmpty() ? appKind : document) : application;
    if (application.isEmpty())
        return document;
    return document + QStringLiteral(" \u2014 ") + application;
}

SelectionOutcome SelectionOutcome::success(std::optional<SelectionContext> context, std::optional<QString> method)
{
    SelectionOutcome o;
    o.ok = true;
    o.code = QStringLiteral("ok");
    o.context = std::move(context);
    o.method = std::move(method);
    return o;
}

SelectionOutcome SelectionOutcome::fail(QString code, QString message)
{
    SelectionOutcome o;
    o.code = std::move(code);
    o.message = std::move(message);
    return o;
}

SelectionOutcome SelectionOutcome::fromMap(const ch::Value &map)
{
    const ch::Value *ok = map.find("ok");
    // Anything but a boolean true, a missing key included, is read as a failure.
    if (ok && ok->isBool() && ok->get<bool>()) {
        std::optional<SelectionContext> context;
        if (!textAt(map, "hwnd", QString()).isEmpty())
            context = SelectionContext::fromMap(map);
        std::optional<QString> method;
        const ch::Value *m = present(map, "method");
        // A reply without "method" is taken to have used its "replaceStrategy".
        if (!m)
            m = present(map, "replaceStrategy");
        if (m) {
            // Stricter than the other fields: a value that is not text throws instead of being
            // converted, so callers must expect std::invalid_argument.
            if (!m->isString())
                throw std::invalid_argument("selection reply: \"method\" is not text");
            method = QString::fromStdString(m->get<std::string>());
        }
        SelectionOutcome outcome = success(std::move(context), std::move(method));
        // Left unset unless the host sent a boolean, which lets SelectionLifecycle::applyReplace
        // tell "not stated" from false.
        if (const ch::Value *v = present(map, "verified"); v && v->isBool())
            outcome.verified = v->get<bool>();
        return outcome;
    }
    return fail(textAt(map, "code", QStringLiteral("failed")),
                textAt(map, "message", QStringLiteral("The selection operation failed.")));
}

} // namespace quillory
