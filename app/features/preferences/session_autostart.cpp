/*
 * Switches starting at login on and off by writing or deleting one desktop entry; the file itself
 * is the record, and no flag is kept beside it. entryPath gives the other methods the same
 * location, entryText builds the content, and setEnabled puts it in place as a whole, so enabled
 * finds either the old entry or the new one.
 */
#include "features/preferences/session_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace quillory {

namespace {

// The Exec key's quoting: a path with anything but plain characters goes in double quotes,
// where ", `, $ and \ take a backslash; the file's own string escapes then double every
// backslash.
QString execArgument(const QString &path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (std::none_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); }))
        return path;
    // A path with a space is only wrapped in quotes. A dollar sign comes out as two backslashes
    // and the sign, and a single backslash comes out as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QStringLiteral("\\\\");
        quoted += c == u'\\' ? QStringLiteral("\\\\") : QString(c);
    }
    return quoted + u'"';
}

} // namespace

QString SessionAutostart::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/quillory.desktop");
}

bool SessionAutostart::enabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true")
            return false;
    }
    return true;
}

QByteArray SessionAutostart::entryText(const QString &program)
{
    // Exec reads % as the start of a field code, so a literal one is doubled: /opt/50% becomes
    // /opt/50%%.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Quillory\n"
                                  "Comment=Writing assistant that floats above every window\n"
                                  "Exec=%1\n"
                                  "Icon=quillory\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(execArgument(program).replace(u'%', QStringLiteral("%%")));
    return text.toUtf8();
}

bool SessionAutostart::setEnabled(bool on, const QString &program, QString *error)
{
    const QString path = entryPath();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!on) {
        // Removing an entry that does not exist counts as success.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return fail(QStringLiteral("The autostart entry %1 could not be removed.").arg(path));
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("The folder %1 could not be created.").arg(QFileInfo(path).absolutePath()));
    QSaveFile file(path);
    // The steps stop at the first failure. Without a commit, QSaveFile leaves an existing entry as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(program)) < 0 || !file.commit())
        return fail(QStringLiteral("The autostart entry %1 could not be written: %2").arg(path, file.errorString()));
    return true;
}

} // namespace quillory
