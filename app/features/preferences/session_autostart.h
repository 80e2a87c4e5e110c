#pragma once

#include <QString>

namespace quillory {

// "Start with the session": an XDG autostart entry ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) that starts this program when the user logs in.
class SessionAutostart {
public:
    // The entry's path.
    static QString entryPath();
    // Whether the entry exists (and was not switched off with Hidden=true).
    static bool enabled();
    // Writes the entry starting `program`, or removes it; false with `error` set when the
    // folder or file cannot be written.
    static bool setEnabled(bool on, const QString &program, QString *error = nullptr);
    // The desktop entry's text for `program`.
    static QByteArray entryText(const QString &program);
};

} // namespace quillory
