// quillory-pdf-text: reads a PDF from standard input and writes {"pages": [text, ...]} or
// {"error": "locked" | "damaged"} to standard output. The backend runs it in a separate
// process with a time and memory limit (pdf_text.cpp).
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <poppler-qt6.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 1;
    const QByteArray data = in.readAll();
    auto answer = [&out](const QJsonObject &object) {
        out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        out.flush();
        return 0;
    };
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document)
        return answer({{QStringLiteral("error"), QStringLiteral("damaged")}});
    if (document->isLocked())
        return answer({{QStringLiteral("error"), QStringLiteral("locked")}});
    QJsonArray pages;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        pages.append(page ? page->text(QRectF()) : QString());
    }
    return answer({{QStringLiteral("pages"), pages}});
}
