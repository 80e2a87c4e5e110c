#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quillory::backend {

// The names this backend answers to. Any web page open in the user's browser can send
// requests to 127.0.0.1 as well; two things give such a request away: the Host it names
// (a page that rebinds its own name to 127.0.0.1 sends that name) and the Origin the browser
// adds (the page's site). Requests without an Origin come from programs such as the
// desktop client.
class AllowedHosts {
public:
    // The loopback names (localhost, 127.0.0.1 and [::1]) and the names a deployment adds.
    explicit AllowedHosts(const QStringList &extraNames = {});

    // A Host header: "name" or "name:port", an IPv6 address in brackets.
    bool acceptsHost(QByteArrayView host) const;
    // An Origin header: "http://name[:port]" or "https://..." of one of these names.
    bool acceptsOrigin(QByteArrayView origin) const;

    // The setting QUILLORY_ALLOWED_HOSTS: names separated by commas or blanks.
    static QStringList parseSetting(const QString &value);

private:
    QSet<QByteArray> m_names; // lower case; IPv6 addresses without brackets
};

} // namespace quillory::backend
