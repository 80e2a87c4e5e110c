/*
 * Decides whether a request's Host or Origin names this backend. The constructor and acceptsHost()
 * bring names to one form, lower case and without brackets, so a plain set lookup can compare
 * them. acceptsOrigin() strips the scheme and passes the rest to acceptsHost(), which keeps one
 * set of rules for names and ports.
 */
#include "allowed_hosts.h"

#include <QRegularExpression>

namespace quillory::backend {

namespace {

// "[::1]" becomes "::1", the form in which acceptsHost() looks an address up.
QByteArray bareName(QByteArray name)
{
    name = name.trimmed().toLower();
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.sliced(1, name.size() - 2);
    return name;
}

} // namespace

AllowedHosts::AllowedHosts(const QStringList &extraNames)
{
    m_names = {"localhost", "127.0.0.1", "::1"};
    for (const QString &name : extraNames)
        if (!name.trimmed().isEmpty())
            m_names.insert(bareName(name.toUtf8()));
}

// Splits the name from an optional port and looks up the name alone. For "[::1]:8765" the bracket
// closes at 4, the name is "::1" and the port "8765".
bool AllowedHosts::acceptsHost(QByteArrayView host) const
{
    const QByteArray text = host.toByteArray().trimmed().toLower();
    QByteArray name;
    QByteArray port;
    bool hasPort = false;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return false;
        name = text.sliced(1, close - 1);
        const QByteArray rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return false;
            // Kept apart from the port text, so that "localhost:" with nothing after the colon is
            // refused while "localhost" is accepted.
            hasPort = true;
            port = rest.sliced(1);
        }
    } else {
        const qsizetype colon = text.indexOf(':');
        // Without a colon both searches give -1 and the text passes as a bare name.
        if (colon != text.lastIndexOf(':'))
            return false; // an IPv6 address must be in brackets
        name = colon < 0 ? text : text.left(colon);
        hasPort = colon >= 0;
        port = colon < 0 ? QByteArray() : text.sliced(colon + 1);
    }
    if (hasPort) {
        // Only the form is checked, one to five digits; the port has no further say in the
        // decision.
        if (port.isEmpty() || port.size() > 5)
            return false;
        for (char c : port)
            if (c < '0' || c > '9')
                return false;
    }
    return !name.isEmpty() && m_names.contains(name);
}

bool AllowedHosts::acceptsOrigin(QByteArrayView origin) const
{
    const QByteArray text = origin.toByteArray().trimmed().toLower();
    // A view into text, which must outlive it.
    QByteArrayView authority;
    if (text.startsWith("http://"))
        authority = QByteArrayView(text).sliced(7);
    else if (text.startsWith("https://"))
        authority = QByteArrayView(text).sliced(8);
    else
        return false; // "null" (a sandboxed or local page) and other schemes
    // An origin is scheme, host and port only.
    for (char c : authority)
        if (c == '/' || c == '@' || c == '?' || c == '#' || c == '\\')
            return false;
    return acceptsHost(authority);
}

QStringList AllowedHosts::parseSetting(const QString &value)
{
    // A run of separators counts as one cut: "a, b" gives "a" and "b".
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return value.split(separators, Qt::SkipEmptyParts);
}

} // namespace quillory::backend
