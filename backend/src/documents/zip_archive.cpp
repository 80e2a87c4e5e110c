/*
 * Reads and writes zip containers held in memory, using QuaZip. ZipArchive checks the whole
 * directory when it is constructed and then opens the container afresh for each read, counting the
 * unpacked bytes over its lifetime. ZipWriter takes entries through add and hands out the
 * container once finish has closed it.
 */
#include "zip_archive.h"

#include "file_errors.h"

#include <QBuffer>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace quillory::backend {

namespace {

ApiError damaged()
{
    return unreadableFile(QStringLiteral("The file is damaged or not a complete Office file."));
}

ApiError tooLarge()
{
    return unreadableFile(QStringLiteral("The file unpacks to more data than the backend reads. "
                                         "Save a smaller copy and import that."));
}

} // namespace

ZipArchive::ZipArchive(const QByteArray &data, ZipLimits limits) : m_data(data), m_limits(limits)
{
    QBuffer buffer(&m_data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        throw damaged();
    if (zip.getEntriesCount() > m_limits.maxEntries)
        throw tooLarge();
    qint64 total = 0;
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    // A list shorter than the declared count means that the directory could not be walked to its
    // end.
    if (entries.size() != zip.getEntriesCount())
        throw damaged();
    for (const QuaZipFileInfo64 &entry : entries) {
        if (entry.isEncrypted())
            throw unreadableFile(
                QStringLiteral("The file is protected with a password. Save a copy without one and import that."));
        // A size too big for qint64 turns negative in the cast and is refused by the next test.
        const qint64 size = qint64(entry.uncompressedSize);
        if (size < 0 || size > m_limits.maxEntryBytes)
            throw tooLarge();
        total += size;
        if (total > m_limits.maxTotalBytes)
            throw tooLarge();
        // Small entries may pack tightly without harm. 100 MiB from 200 KiB is a ratio of 512 and
        // is refused; the minimum of 1 avoids a division by zero.
        if (size > 1024 * 1024 && double(size) / double(qMax<quint64>(entry.compressedSize, 1)) > m_limits.maxRatio)
            throw tooLarge();
        m_names << entry.name;
    }
    zip.close();
}

QByteArray ZipArchive::read(const QString &name)
{
    if (!m_names.contains(name))
        return {};
    QBuffer buffer(&m_data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        throw damaged();
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        throw damaged();
    QuaZipFileInfo64 info;
    zip.getCurrentFileInfo(&info);
    const qint64 declared = qint64(info.uncompressedSize);
    QByteArray out;
    // The declared size is unproven here, so memory reserved ahead is capped at 64 MiB.
    out.reserve(qMin<qint64>(declared, 64 * 1024 * 1024));
    char chunk[64 * 1024];
    while (true) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            throw damaged();
        if (got == 0)
            break;
        out.append(chunk, got);
        // Counts across calls: reading the same entry twice uses up the total twice.
        m_readBytes += got;
        // The directory may lie about sizes: the real output is held to the same bounds.
        if (out.size() > declared || out.size() > m_limits.maxEntryBytes || m_readBytes > m_limits.maxTotalBytes)
            throw tooLarge();
        if (out.size() > 1024 * 1024
            && double(out.size()) / double(qMax<quint64>(info.compressedSize, 1)) > m_limits.maxRatio)
            throw tooLarge();
    }
    file.close();
    // The checksum is compared on closing, so the error can be asked for only after close.
    if (file.getZipError() != UNZ_OK || out.size() != declared)
        throw damaged();
    return out;
}

// The order matters: the buffer points to data and the zip to the buffer, and destruction runs in
// reverse.
struct ZipWriter::Private {
    QByteArray data;
    QBuffer buffer{&data};
    QuaZip zip{&buffer};
};

ZipWriter::ZipWriter() : d(new Private)
{
    d->zip.open(QuaZip::mdCreate);
}

ZipWriter::~ZipWriter()
{
    delete d;
}

void ZipWriter::add(const QString &name, const QByteArray &data)
{
    QuaZipFile file(&d->zip);
    QuaZipNewInfo info(name);
    info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
        || file.write(data) != data.size())
        throw ApiError(500, QStringLiteral("render_failed"), QStringLiteral("The file could not be written."));
    file.close();
}

QByteArray ZipWriter::finish()
{
    // Closing writes the directory at the end of the container, so it must happen before data is
    // returned, and no entry can be added afterwards.
    d->zip.close();
    return d->data;
}

} // namespace quillory::backend
