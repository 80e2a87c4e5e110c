// What the office tools share below their screens: the records read from the backend's
// answers, safe local file names, files written whole, temporary copies, the upload streamed
// from disk, and the messages shown for failures.

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/json_fields.h"
#include "features/document_studio/document_draft.h"
#include "features/office_tools/desktop_files.h"
#include "features/office_tools/local_files.h"
#include "features/office_tools/office_records.h"
#include "features/office_tools/office_requests.h"

#include "office_rig.h"
#include "support/run_task.h"
#include "support/scripted_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory;
using namespace quillory::testing;

namespace {

// QJsonDocument::fromJson gives a null document for malformed text, and object() on that gives an
// empty object. A typo in a row's JSON therefore doesn't stop here: the record is read as if the
// answer were "{}" and shows its defaults.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the suffix, which then runs once per row and picks its values by column
// name with QFETCH. A new column therefore needs a value in each row and a matching QFETCH type. A
// failed check returns from the slot at once, so later checks of that row don't run.
class OfficeFilesTests : public QObject {
    Q_OBJECT

private slots:
    void analysisResult_data()
    {
        // Columns must be declared before rows, and each row streams its values in this order. A
        // bare string literal is stored as a QString, which suits the text columns. The JSON has
        // to be wrapped in QByteArray explicitly, or its type would not match this column.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("filename");
        QTest::newRow("empty answer") << QByteArray("{}") << ""
                                      << ""
                                      << "";
        // Both identifiers are present, "a" under id and "b" under file_id, and the record must
        // hold "a".
        QTest::newRow("id wins over file_id")
            << QByteArray(R"({"preview_text":"p","id":"a","file_id":"b","filename":"r.pdf"})") << "p"
            << "a"
            << "r.pdf";
        QTest::newRow("file_id when id is absent") << QByteArray(R"({"file_id":"b"})") << ""
                                                   << "b"
                                                   << "";
        // An explicit null counts as an absent member, not as a wrong type. The null id here lets
        // file_id supply "b", and the null preview becomes empty text. Compare the wrong-type rows
        // further down, which must throw.
        QTest::newRow("null members take their defaults")
            << QByteArray(R"({"preview_text":null,"id":null,"file_id":"b","source_preserved":null})") << ""
            << "b"
            << "";
        QTest::newRow("source_preserved read") << QByteArray(R"({"preview_text":"x","source_preserved":true})") << "x"
                                               << ""
                                               << "";
    }
    void analysisResult()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, preview);
        QFETCH(QString, fileId);
        QFETCH(QString, filename);
        const AnalysisResult result = AnalysisResult::fromJson(object(json));
        QCOMPARE(result.previewText, preview);
        QCOMPARE(result.fileId, fileId);
        QCOMPARE(result.filename, filename);
    }

    // A member of another type fails the request with a type error, not a backend error.
    void analysisResultRejectsWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Each row holds a single member of the wrong type, so the exception can only come from
        // reading that member. When a record gains a member, give it a row of its own instead of
        // adding it to an existing one.
        QTest::newRow("number preview") << QByteArray(R"({"preview_text":3})");
        QTest::newRow("number id") << QByteArray(R"({"id":12})");
        QTest::newRow("list file_id") << QByteArray(R"({"file_id":["a"]})");
        QTest::newRow("object filename") << QByteArray(R"({"filename":{}})");
        QTest::newRow("text source_preserved") << QByteArray(R"({"source_preserved":"yes"})");
    }
    void analysisResultRejectsWrongTypes()
    {
        QFETCH(QByteArray, json);
        // The check fails both when nothing is thrown and when an exception of an unrelated type
        // escapes, so falling back to a default for a wrong type would be noticed here.
        QVERIFY_THROWS_EXCEPTION(json::JsonTypeError, AnalysisResult::fromJson(object(json)));
    }

    void uploadAndFileRecords_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("uploadId");
        QTest::addColumn<QString>("uploadName");
        QTest::addColumn<QString>("fileName");
        // One JSON object is read as two records whose fallback names differ: a stored upload
        // without a filename is called "upload", a document file "document.docx". That is why the
        // table has two name columns for one JSON member.
        QTest::newRow("empty") << QByteArray("{}") << ""
                               << "upload"
                               << "document.docx";
        QTest::newRow("given") << QByteArray(R"({"id":"u1","filename":"a.csv","size":3,"format":"csv"})") << "u1"
                               << "a.csv"
                               << "a.csv";
        // A null filename selects the same fallbacks as a missing one, while the id beside it is
        // still read.
        QTest::newRow("null name") << QByteArray(R"({"id":"u1","filename":null})") << "u1"
                                   << "upload"
                                   << "document.docx";
    }
    void uploadAndFileRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, uploadId);
        QFETCH(QString, uploadName);
        QFETCH(QString, fileName);
        const StoredUpload upload = StoredUpload::fromJson(object(json));
        QCOMPARE(upload.id, uploadId);
        QCOMPARE(upload.filename, uploadName);
        QCOMPARE(DocumentFileInfo::fromJson(object(json)).filename, fileName);
    }

    void documentDraft_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("questions");
        // Questions are turned into text one by one, so the number 2 in the list arrives as "2"
        // instead of failing the draft. Title and questions come from inside content, while
        // preview_text and note sit beside it at the top level.
        QTest::newRow("full") << QByteArray(
            R"({"content":{"title":"Plan","questions":["Who?",2],"placeholders":["[TBD]"]},"preview_text":"Body","note":"n"})")
                              << "Plan"
                              << "Body"
                              << "n" << QStringList{"Who?", "2"};
        // Drafts are read more leniently than analysis results: a content member that is plain
        // text costs only the title and the questions. The preview lies outside it and must
        // survive.
        QTest::newRow("content not an object") << QByteArray(R"({"content":"x","preview_text":"Body"})") << ""
                                               << "Body"
                                               << "" << QStringList();
        // A lone text is not promoted to a list of one question. The list stays empty and the
        // title from the same content object is kept.
        QTest::newRow("questions not a list") << QByteArray(R"({"content":{"title":"T","questions":"Who?"}})") << "T"
                                              << ""
                                              << "" << QStringList();
    }
    void documentDraft()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, preview);
        QFETCH(QString, note);
        QFETCH(QStringList, questions);
        const DocumentDraft draft = DocumentDraft::fromJson(object(json));
        QCOMPARE(draft.title, title);
        QCOMPARE(draft.previewText, preview);
        QCOMPARE(draft.note, note);
        QCOMPARE(draft.questions, questions);
    }

    // Names from titles and from the backend become one file in the chosen folder.
    void safeFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // Each forbidden character becomes one dash and the spaces around it stay: the slash, the
        // colon and the question mark give three dashes.
        QTest::newRow("title with forbidden characters") << "Q3 / Q4: plan?"
                                                         << "Q3 - Q4- plan-";
        QTest::newRow("every forbidden character") << "a<b>c:d\"e/f\\g|h?i*j"
                                                   << "a-b-c-d-e-f-g-h-i-j";
        QTest::newRow("trimmed") << "  Budget 2024  "
                                 << "Budget 2024";
        QTest::newRow("blank") << "   "
                               << "fallback";
        // Slashes become dashes first, giving "..-..-.config-autostart-x.desktop", and the leading
        // dots are then dropped. With no separator left, the result is a single name inside the
        // chosen folder. Dots further in are harmless and remain.
        QTest::newRow("a path cannot leave the folder") << "../../.config/autostart/x.desktop"
                                                        << "-..-.config-autostart-x.desktop";
        // Neighbouring replacements are not merged: the colon and the backslash after C give two
        // dashes.
        QTest::newRow("a Windows path") << "C:\\Users\\x\\report.pdf"
                                        << "C--Users-x-report.pdf";
        QTest::newRow("hidden file") << ".bashrc"
                                     << "bashrc";
        // Nothing is left once the leading dots are gone, so the fallback is used, as for a blank
        // name.
        QTest::newRow("only dots") << ".."
                                   << "fallback";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x01.csv") << "a-b-c-.csv";
        // Windows reserves device names such as CON even when an extension follows, so the name is
        // changed by a prefix and not by its ending.
        QTest::newRow("reserved on Windows") << "CON.pdf"
                                             << "_CON.pdf";
        // Windows drops a trailing dot from file names, so keeping it would make the name on disk
        // differ from the one reported.
        QTest::newRow("trailing dot") << "report."
                                      << "report";
        QTest::newRow("unicode kept") << "Bericht für März.docx"
                                      << "Bericht für März.docx";
        // The limit applies to the whole name: 115 letters plus the 5 characters of ".xlsx" make
        // 120. The cut is taken from the stem, because losing the extension would change how the
        // file is opened.
        QTest::newRow("long name keeps its extension")
            << QString(200, QLatin1Char('a')) + QStringLiteral(".xlsx") << QString(115, QLatin1Char('a')) + ".xlsx";
    }
    void safeFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(local_files::safeFileName(name, QStringLiteral("fallback")), safe);
    }

    void studioFileNames()
    {
        // The title goes through the same replacements as above, but a blank one becomes
        // "document". No extension is added at this stage.
        QCOMPARE(studioFileName(QStringLiteral("Q3 / Q4: plan?")), QStringLiteral("Q3 - Q4- plan-"));
        QCOMPARE(studioFileName(QStringLiteral(" ")), QStringLiteral("document"));
    }

    void fileTypeGroups()
    {
        const FileTypeGroup pdf = FileTypeGroup::forExtension(QStringLiteral("pdf"));
        QCOMPARE(pdf.label, QStringLiteral("PDF"));
        QCOMPARE(pdf.extensions, QStringList{QStringLiteral("pdf")});
        // This is the filter syntax of Qt's file dialogs: a label, then space-separated patterns
        // in parentheses. The label for a single extension is its upper-case form.
        QCOMPARE(pdf.filter(), QStringLiteral("PDF (*.pdf)"));
        const FileTypeGroup documents{QStringLiteral("Documents"), {"docx", "pdf", "txt"}};
        QCOMPARE(documents.filter(), QStringLiteral("Documents (*.docx *.pdf *.txt)"));
    }

    // A save replaces the file with complete content; a failed one says why and creates
    // nothing.
    void writeFileReplacesWholeOrNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        local_files::writeFile(path, "first version");
        // The second content is deliberately shorter. Writing over the old bytes without
        // truncating would leave "secondversion".
        local_files::writeFile(path, "second");
        QCOMPARE(OfficeRig::readFile(path), QByteArray("second"));
        // The listing would also show a visible working file left beside the report, or a second
        // copy under another name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});

        // A folder that does not exist: a clear error, nothing created.
        const QString missing = dir.filePath(QStringLiteral("no-such-folder/report.pdf"));
        // A plain try block is used because the wording matters too: the message must say what
        // failed and name the file.
        try {
            local_files::writeFile(missing, "x");
            QFAIL("writing into a missing folder succeeded");
        } catch (const LocalError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot save ")), qPrintable(error.message()));
            QVERIFY(error.message().contains(QStringLiteral("report.pdf")));
        }
        QVERIFY(!QFileInfo::exists(missing));

        // A folder in the file's place: refused, the folder untouched.
        const QString folderPath = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
        QVERIFY_THROWS_EXCEPTION(LocalError, local_files::writeFile(folderPath, "x"));
        QVERIFY(QFileInfo(folderPath).isDir());
        // The two refused writes must not have touched the report saved earlier in the same
        // folder.
        QCOMPARE(OfficeRig::readFile(path), QByteArray("second"));
    }

    void temporaryCopiesGetTheirOwnFolder()
    {
        // Both calls use the same prefix and the same file name. Only separate folders let the two
        // copies exist together under the name the user sees, without the second replacing the
        // first.
        const QString first =
            local_files::writeTemporaryCopy(QStringLiteral("quillory-doc-"), QStringLiteral("Plan.docx"), "one");
        const QString second =
            local_files::writeTemporaryCopy(QStringLiteral("quillory-doc-"), QStringLiteral("Plan.docx"), "two");
        const QFileInfo a(first);
        const QFileInfo b(second);
        QVERIFY(a.absolutePath() != b.absolutePath());
        for (const QFileInfo &info : {a, b}) {
            QCOMPARE(info.fileName(), QStringLiteral("Plan.docx"));
            QVERIFY(info.dir().dirName().startsWith(QStringLiteral("quillory-doc-")));
            // Cleaning the path with "/.." appended yields the parent, so this requires each
            // folder to sit directly in the system's temporary directory. Both sides are cleaned
            // so that a trailing slash makes no difference.
            QCOMPARE(QDir::cleanPath(info.dir().absolutePath() + QStringLiteral("/..")),
                     QDir::cleanPath(QDir::tempPath()));
        }
        QCOMPARE(OfficeRig::readFile(first), QByteArray("one"));
        QCOMPARE(OfficeRig::readFile(second), QByteArray("two"));
        // The copies outlive the call that wrote them, so the test removes each folder together
        // with its file.
        QDir(a.absolutePath()).removeRecursively();
        QDir(b.absolutePath()).removeRecursively();
    }

    // The upload reads the file from disk as it goes: a workbook of several megabytes arrives
    // byte for byte under its own name.
    void importStreamsTheFileFromDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Q3 budget.xlsx"));
        QByteArray bytes;
        for (int i = 0; i < 3 * 1024 * 1024 / 16; ++i)
            bytes += QByteArray::number(i, 16).rightJustified(15, '0') + '\n';
        // The tail resembles a multipart delimiter and ends in bytes that are not text, to show
        // that the content is not interpreted on the way. The length must be given, since the
        // array would otherwise stop at the embedded zero. 27 counts the 26 bytes written out plus
        // the literal's closing zero.
        bytes += QByteArray("\r\n--boundary-lookalike\r\n\x00\xff", 27);
        {
            // The inner block destroys the QFile, which flushes and closes it. Without that, the
            // end of the content could still be in its buffer when the upload reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        ScriptedBackend backend([](const RecordedRequest &) {
            return ScriptedReply::json(R"({"id":"up-7","filename":"Q3 budget.xlsx"})", 201);
        });
        ApiClient client(configFor(backend.baseUrl()));

        const StoredUpload upload = runTask(office::importFile(client, QStringLiteral("sheets"), path));
        QCOMPARE(upload.id, QStringLiteral("up-7"));
        QCOMPARE(backend.requests().size(), 1);
        const RecordedRequest &request = backend.requests().first();
        // The tool name passed to importFile becomes the path segment before "import".
        QCOMPARE(request.target, QStringLiteral("/api/v1/sheets/import"));
        const UploadedFile sent = uploadedFile(request);
        QCOMPARE(sent.filename, QStringLiteral("Q3 budget.xlsx"));
        // Sizes are compared first because a mismatch then reports two numbers, while the check on
        // megabytes of content can only say that it failed.
        QCOMPARE(sent.bytes.size(), bytes.size());
        QVERIFY(sent.bytes == bytes);
    }

    void importOfAMissingFileSendsNothing()
    {
        ScriptedBackend backend;
        ApiClient client(configFor(backend.baseUrl()));
        try {
            runTask(office::importFile(client, QStringLiteral("reader"), QStringLiteral("/no/such/file.pdf")));
            QFAIL("the import of a missing file succeeded");
        } catch (const LocalError &error) {
            // The path appears in the message in the platform's own form, so the expected text is
            // converted as well.
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot read ") + QDir::toNativeSeparators(QStringLiteral("/no/such/file.pdf"))),
                     qPrintable(error.message()));
        }
        // The file problem must surface before the backend is contacted; a request with an empty
        // body would show up in this list.
        QVERIFY(backend.requests().isEmpty());
    }

    void failureMessages()
    {
        // The generic parameter keeps the concrete exception type. Taking a common base class by
        // value would slice the error, and failureMessage could no longer tell the kinds apart.
        auto message = [](auto error) { return office::failureMessage(std::make_exception_ptr(error)); };
        // The backend's own wording is shown unchanged, and the status 415 does not appear in it.
        QCOMPARE(message(ApiException(QStringLiteral("Only XLSX and CSV."), 415)),
                 QStringLiteral("Only XLSX and CSV."));
        QCOMPARE(message(LocalError(QStringLiteral("Cannot save /x: denied"))),
                 QStringLiteral("Cannot save /x: denied"));
        // A parsing error carries the member name and the expected type, which mean nothing to the
        // user, so a fixed sentence replaces them.
        QCOMPARE(message(json::JsonTypeError(QStringLiteral("id"), QStringLiteral("text"), QJsonValue(3))),
                 QStringLiteral("The backend's answer could not be read."));
        QVERIFY(message(TransportError(QStringLiteral("Connection refused")))
                    .startsWith(QStringLiteral("The file did not reach the backend: ")));
    }
};

// The macro supplies main() with an application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OfficeFilesTests)
#include "office_files_tests.moc"
