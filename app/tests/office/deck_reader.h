#pragma once

// Reads a PowerPoint file without our own code: Python's zipfile lists the slides
// (ppt/slides/slideN.xml) and their text runs (<a:t>).

#include "file_readers.h"

namespace quillory::testing {

// One line per slide in slide order, the slide's text runs joined by " | ".
inline QStringList slideTexts(const QString &path)
{
    static const QString script =
        QStringLiteral("import re, sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "names = [n for n in z.namelist() if re.fullmatch(r'ppt/slides/slide[0-9]+\\.xml', n)]\n"
                       "names.sort(key=lambda n: int(re.search(r'[0-9]+', n.rsplit('/', 1)[1]).group()))\n"
                       "for n in names:\n"
                       "    print(' | '.join(re.findall(r'<a:t>([^<]*)</a:t>', z.read(n).decode('utf-8'))))\n");
    return readWith(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace quillory::testing
