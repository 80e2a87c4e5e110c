#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace quillory::backend {

// Bounds on what a zip container may unpack to. The defaults fit any real Office file
// and stop zip bombs: too many entries, too much data, or data packed too tightly.
struct ZipLimits {
    int maxEntries = 5000;
    qint64 maxTotalBytes = 256LL * 1024 * 1024;
    qint64 maxEntryBytes = 160LL * 1024 * 1024;
    // Highest uncompressed/compressed ratio of an entry larger than one megabyte.
    double maxRatio = 250.0;
};

// A zip container read from memory (DOCX, XLSX, PPTX). Opening checks the directory
// against the limits; every entry is read with the same limits applied to the bytes that
// really come out, whatever the directory claims. Failures throw the 422 "unreadable_file".
class ZipArchive {
public:
    explicit ZipArchive(const QByteArray &data, ZipLimits limits = {});

    const QStringList &names() const { return m_names; }
    bool contains(const QString &name) const { return m_names.contains(name); }
    // The entry's bytes; an empty array when there is no such entry.
    QByteArray read(const QString &name);

private:
    QByteArray m_data;
    ZipLimits m_limits;
    QStringList m_names;
    qint64 m_readBytes = 0;
};

// Writes a zip container in memory, every entry deflated.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    void add(const QString &name, const QByteArray &data);
    QByteArray finish();

private:
    struct Private;
    Private *d;
};

} // namespace quillory::backend
