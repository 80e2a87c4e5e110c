#pragma once

#include <QHash>
#include <QString>

namespace quillory::backend {

// Reads KEY=VALUE lines (the usual ".env" form: comments with '#', optional "export ",
// single or double quotes around the value). Values are never logged.
class EnvFile {
public:
    static QHash<QString, QString> read(const QString &path);
    static QHash<QString, QString> parse(const QByteArray &text);
};

} // namespace quillory::backend
