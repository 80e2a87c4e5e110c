// The document studio's decisions: the draft and render requests it sends, the fields and
// hints it fills, the names and types it offers to save, the temporary copies it opens, the
// status texts, and that a closed panel writes nothing.

#include "features/document_studio/screens/document_studio_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileInfo>

using namespace quillory;
using namespace quillory::testing;

namespace {

const QByteArray docxBytes("PK\x03\x04 a word file", 19);

// The studio's backend: a draft with a title, preview, note and two open questions; a render
// with the id doc-1; the file's bytes.
ScriptedReply studioBackend(const RecordedRequest &request)
{
    // Routes are compared with the whole request target, so a changed path or an added query falls
    // through to the 404 at the end. The reply is a raw string: its \n stays two characters until
    // the JSON parser turns it into a line break.
    if (request.target == QLatin1String("/api/v1/documents/draft"))
        return jsonReply(R"({"content":{"title":"Q3 plan","questions":["Budget owner?","Deadline?"],)"
                         R"("placeholders":["[TBD]"]},"preview_text":"Dear team,\n\nThe plan [TBD].",)"
                         R"("note":"Fill in the places marked [TBD] before export.","used_llm":true})");
    // The id given here is the one the file route below expects, so a save or an open makes two
    // requests in order: the render, then the download.
    if (request.target == QLatin1String("/api/v1/documents/render"))
        return jsonReply(R"({"id":"doc-1","filename":"Q3 plan.docx","size":19,"format":"docx"})", 201);
    if (request.target == QLatin1String("/api/v1/documents/doc-1/file"))
        return ScriptedReply{200, docxBytes, "application/octet-stream"};
    return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No such route."));
}

// Joins the office rig to one view model and the scripted backend. The view model is owned through
// a plain pointer, so a test may delete it early to play a closed panel, provided it also sets the
// pointer to null.
struct StudioRig : OfficeRig {
    StudioRig()
    {
        // The routes go in before the view model gets its app, so no request of the panel can meet
        // a backend without them.
        f.backend.setHandler(studioBackend);
        vm->setApp(f.app.get());
    }
    // This body runs before the members of OfficeRig are destroyed, so the view model goes first.
    // Deleting null does nothing, which the closed-panel tests rely on.
    ~StudioRig() { delete vm; }

    // Created after the OfficeRig base and before the constructor body, which already uses it.
    DocumentStudioViewModel *vm = new DocumentStudioViewModel;
};

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Each test or row builds its own StudioRig, so no text or request carries over. The tests
// hand a run method to runTask and check the outcome afterwards; the two closed-panel tests call
// saveDocument instead, because they must act while the save is still under way.
class DocumentStudioTests : public QObject {
    Q_OBJECT

private slots:
    // The draft request: the chosen type, the trimmed texts, a title only when one was typed,
    // and use_llm; a blank instruction sends nothing.
    void draftRequest_data()
    {
        // Names and types must match the QFETCH lines in draftRequest, and each row gives its
        // values in this order. An empty body marks a row that expects no request.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("references");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("blank instruction") << 0 << " \n "
                                           << "notes"
                                           << ""
                                           << "" << QByteArray();
        // The title of three spaces trims to nothing and its key is left out. Empty notes and
        // references are treated differently: the rows below still send them as "".
        QTest::newRow("trimmed, without a title")
            << 0 << "  Invite the team to the kick-off "
            << " Friday 10:00 "
            << " room 4 "
            << "   "
            << QByteArray(R"({"document_type":"letter","instruction":"Invite the team to the kick-off",)"
                          R"("notes":"Friday 10:00","references":"room 4","use_llm":true})");
        // Index 1 gives "memo". The title loses its outer spaces and stands between references and
        // use_llm.
        QTest::newRow("with a title")
            << 1 << "Summarise the audit"
            << ""
            << ""
            << " Audit memo "
            << QByteArray(R"({"document_type":"memo","instruction":"Summarise the audit","notes":"",)"
                          R"("references":"","title":"Audit memo","use_llm":true})");
        // Index 8 gives "notice", as index 0 gives "letter"; reordering the types would change
        // what these rows send.
        QTest::newRow("last type") << 8 << "Office closed on Monday"
                                   << ""
                                   << ""
                                   << ""
                                   << QByteArray(R"({"document_type":"notice","instruction":"Office closed on Monday",)"
                                                 R"("notes":"","references":"","use_llm":true})");
    }
    void draftRequest()
    {
        QFETCH(int, type);
        QFETCH(QString, instruction);
        QFETCH(QString, notes);
        QFETCH(QString, references);
        QFETCH(QString, title);
        QFETCH(QByteArray, body);
        StudioRig rig;
        rig.vm->chooseDocumentType(type);
        rig.vm->setInstruction(instruction);
        rig.vm->setNotes(notes);
        rig.vm->setReferences(references);
        rig.vm->setTitle(title);
        runTask(rig.vm->runDraft());
        const auto sent = rig.requestsTo(QStringLiteral("/api/v1/documents/draft"));
        // The blank row looks at all requests rather than the draft route alone, so a call to some
        // other route fails it too.
        if (body.isEmpty()) {
            QVERIFY(rig.f.backend.requests().isEmpty());
            QCOMPARE(rig.vm->status(), QString::fromLatin1(DocumentStudioViewModel::noInstructionStatus));
            return;
        }
        // QCOMPARE leaves the function on a mismatch, so first() is not reached with an empty
        // list.
        QCOMPARE(sent.size(), 1);
        // The bodies are compared as bytes, so the order of the keys and the absence of spaces
        // count as well.
        QCOMPARE(sent.first().body, body);
    }

    void draftFillsTheExportArea()
    {
        StudioRig rig;
        rig.vm->setInstruction(QStringLiteral("Plan for Q3"));
        // The spy starts after setInstruction, so a signal from that setter cannot count towards
        // the two expected from the run.
        QSignalSpy busy(rig.vm, &OfficeToolViewModel::toolChanged);
        runTask(rig.vm->runDraft());
        QCOMPARE(rig.vm->title(), QStringLiteral("Q3 plan"));
        QCOMPARE(rig.vm->preview(), QStringLiteral("Dear team,\n\nThe plan [TBD]."));
        QCOMPARE(rig.vm->draftNote(), QStringLiteral("Fill in the places marked [TBD] before export."));
        // The two questions of the reply are joined by a space behind a single "Still needed:".
        QCOMPARE(rig.vm->questionsHint(), QStringLiteral("Still needed: Budget owner? Deadline?"));
        QVERIFY(!rig.vm->isBusy());
        QVERIFY(busy.count() >= 2); // busy on, then off
        // Success leaves the status empty; what the user still has to do is in the note and the
        // hint.
        QCOMPARE(rig.vm->status(), QString());
    }

    void draftFailureShowsTheBackendsMessage()
    {
        StudioRig rig;
        // Takes the place of the studio's routes for this test: whatever is requested gets the
        // 503.
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(503, QStringLiteral("llm_not_configured"),
                              QStringLiteral("No language model is configured."));
        });
        rig.vm->setInstruction(QStringLiteral("Plan"));
        // A typed title makes the check below meaningful: it shows that the failed draft did not
        // clear or replace the field.
        rig.vm->setTitle(QStringLiteral("Mine"));
        runTask(rig.vm->runDraft());
        QCOMPARE(rig.vm->status(), QStringLiteral("No language model is configured."));
        QCOMPARE(rig.vm->title(), QStringLiteral("Mine"));
        QCOMPARE(rig.vm->preview(), QString());
        QVERIFY(!rig.vm->isBusy());
    }

    // Save as renders the edited preview, downloads it and offers it under the title's safe
    // name with the format's extension and type group.
    void saveAs_data()
    {
        // An empty renderBody marks a row that must stop before the render; the last two columns
        // are then not read.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("renderBody");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("group");
        // The title is trimmed but otherwise sent as typed. Only the file name changes: "/", ":"
        // and "?" each become "-", so "Q3 / Q4: plan?" is offered as "Q3 - Q4- plan-.docx". No
        // type is chosen, which gives "letter".
        QTest::newRow("word")
            << " Q3 / Q4: plan? "
            << " Edited body \n"
            << 0
            << QByteArray(
                   R"({"document_type":"letter","title":"Q3 / Q4: plan?","preview_text":"Edited body","format":"docx"})")
            << "Q3 - Q4- plan-.docx"
            << "DOCX";
        QTest::newRow("pdf")
            << "Minutes"
            << "Body" << 1
            << QByteArray(R"({"document_type":"letter","title":"Minutes","preview_text":"Body","format":"pdf"})")
            << "Minutes.pdf"
            << "PDF";
        // Either blank field is enough to stop the export: here the preview is two spaces, in the
        // next row the title is one.
        QTest::newRow("no preview") << "Minutes"
                                    << "  " << 0 << QByteArray() << ""
                                    << "";
        QTest::newRow("no title") << " "
                                  << "Body" << 0 << QByteArray() << ""
                                  << "";
    }
    void saveAs()
    {
        QFETCH(QString, title);
        QFETCH(QString, preview);
        QFETCH(int, format);
        QFETCH(QByteArray, renderBody);
        QFETCH(QString, suggested);
        QFETCH(QString, group);
        StudioRig rig;
        rig.vm->setTitle(title);
        rig.vm->setPreview(preview);
        rig.vm->chooseExportFormat(format);
        runTask(rig.vm->runSave());
        // Nothing may be rendered or offered for these rows, so both the requests and the dialogs
        // are checked.
        if (renderBody.isEmpty()) {
            QVERIFY(rig.f.backend.requests().isEmpty());
            QVERIFY(rig.files->saveOffers.isEmpty());
            QCOMPARE(rig.vm->status(), QString::fromLatin1(DocumentStudioViewModel::nothingToExportStatus));
            return;
        }
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/documents/render")).size(), 1);
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/documents/render")).first().body, renderBody);
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/documents/doc-1/file")).size(), 1);
        QCOMPARE(rig.files->saveOffers.size(), 1);
        QCOMPARE(rig.files->saveOffers.first().suggestedName, suggested);
        QCOMPARE(rig.files->saveOffers.first().types.label, group);
        // The dialog's extension is the group label in lower case, without a dot: "DOCX" goes with
        // "docx".
        QCOMPARE(rig.files->saveOffers.first().types.extensions, QStringList{group.toLower()});
        // The rig's dialog answers with the suggested name inside its own folder, which is where
        // the downloaded bytes must be.
        const QString path = QDir(rig.folder.path()).filePath(suggested);
        QCOMPARE(OfficeRig::readFile(path), docxBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
        QVERIFY(!rig.vm->isBusy());
    }

    // A cancelled dialog writes nothing and leaves the status as it was before the render.
    void cancelledSaveWritesNothing()
    {
        StudioRig rig;
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        // Copying first puts a known text in the status. With an empty status before the save, a
        // restored status could not be told from a cleared one.
        runTask(rig.vm->runCopy());
        QCOMPARE(rig.vm->status(), QStringLiteral("Copied the preview."));
        rig.files->cancelSaves = true;
        runTask(rig.vm->runSave());
        // The offer is recorded although the dialog is cancelled, which proves that the save got
        // as far as the dialog.
        QCOMPARE(rig.files->saveOffers.size(), 1);
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(rig.vm->status(), QStringLiteral("Copied the preview."));
    }

    void renderFailureShowsTheMessage()
    {
        StudioRig rig;
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(422, QStringLiteral("invalid_field"), QStringLiteral("\"format\" must be docx or pdf."));
        });
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        runTask(rig.vm->runSave());
        QCOMPARE(rig.vm->status(), QStringLiteral("\"format\" must be docx or pdf."));
        // The failure comes before the download, so the user is not asked for a place to save.
        QVERIFY(rig.files->saveOffers.isEmpty());
        QVERIFY(!rig.vm->isBusy());
    }

    // A save into a place that cannot be written says so; the panel stays usable.
    void failedWriteIsShown()
    {
        StudioRig rig;
        // The folder "missing" is not created, so the write itself has to fail after a normal
        // render, download and dialog.
        rig.files->saveAnswer = QDir(rig.folder.path()).filePath(QStringLiteral("missing/Plan.docx"));
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        runTask(rig.vm->runSave());
        // Only the start of the text is fixed here; the macro prints the whole status if the check
        // fails.
        QVERIFY2(rig.vm->status().startsWith(QStringLiteral("Cannot save ")), qPrintable(rig.vm->status()));
        QVERIFY(!rig.vm->isBusy());
    }

    // Each "Open document" writes into a new temporary folder and hands the file to the
    // desktop's opener.
    void openDocumentUsesAFreshTemporaryFolder()
    {
        StudioRig rig;
        rig.vm->setTitle(QStringLiteral("Q3: plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        // The same document is opened twice on purpose: both copies have the same file name, so
        // only separate folders keep them apart.
        runTask(rig.vm->runOpen());
        runTask(rig.vm->runOpen());
        QCOMPARE(rig.files->opened.size(), 2);
        QStringList folders;
        for (const QString &path : rig.files->opened) {
            const QFileInfo info(path);
            QCOMPARE(info.fileName(), QStringLiteral("Q3- plan.docx"));
            QVERIFY(info.dir().dirName().startsWith(QStringLiteral("quillory-doc-")));
            QCOMPARE(OfficeRig::readFile(path), docxBytes);
            folders << info.absolutePath();
        }
        QVERIFY(folders[0] != folders[1]);
        // The status names the copy opened last.
        QCOMPARE(rig.vm->status(), QStringLiteral("Opened ") + QDir::toNativeSeparators(rig.files->opened[1]));
        // The copies stay on disk after the run, as the reads above show, so the test removes each
        // folder with its file.
        for (const QString &folder : folders)
            QDir(folder).removeRecursively();
    }

    void openWithoutAnApplicationIsShown()
    {
        StudioRig rig;
        // The opener now refuses, yet it still records the path it was given. That path is what
        // the status is compared with and what the last line cleans up.
        rig.files->opens = false;
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        runTask(rig.vm->runOpen());
        QCOMPARE(rig.files->opened.size(), 1);
        QCOMPARE(rig.vm->status(), QStringLiteral("No application opens %1.").arg(QDir::toNativeSeparators(rig.files->opened[0])));
        QDir(QFileInfo(rig.files->opened[0]).absolutePath()).removeRecursively();
    }

    void copyContent_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QString>("status");
        // Only the outer blanks go; the line break between the two lines is kept.
        QTest::newRow("text") << "  Dear team,\nthanks.\n"
                              << QStringList{"Dear team,\nthanks."} << "Copied the preview.";
        QTest::newRow("blank") << " \n" << QStringList() << "Nothing to copy yet.";
    }
    void copyContent()
    {
        QFETCH(QString, preview);
        QFETCH(QStringList, copies);
        QFETCH(QString, status);
        StudioRig rig;
        rig.vm->setPreview(preview);
        runTask(rig.vm->runCopy());
        // The whole list is compared, so a second copy, or any copy in the blank row, fails.
        QCOMPARE(rig.f.selection->copies, copies);
        QCOMPARE(rig.vm->status(), status);
    }

    // Closing the panel while the backend renders: the answer is dropped, nothing is
    // downloaded, offered or written.
    void closedPanelWritesNothing()
    {
        StudioRig rig;
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        // Deletes the view model once the render request has arrived and before its answer goes
        // out. std::exchange sets the pointer to null first, which gives the wait below its signal
        // and keeps the rig's destructor from deleting twice.
        rig.f.backend.setHandler([&rig](const RecordedRequest &request) {
            delete std::exchange(rig.vm, nullptr);
            return studioBackend(request);
        });
        rig.vm->saveDocument();
        // QTRY_VERIFY keeps the event loop running while it waits, so the request can reach the
        // handler.
        QTRY_VERIFY(!rig.vm);
        settle();
        // The one request is the render; a second would be the download of an answer that should
        // have been dropped.
        QCOMPARE(rig.f.backend.requests().size(), 1);
        QVERIFY(rig.files->saveOffers.isEmpty());
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }

    // Closing the panel while its save dialog is open closes the dialog: nothing is written.
    void closedPanelClosesItsDialog()
    {
        StudioRig rig;
        // Dialogs now stay open without an answer, so the panel can be deleted while one is
        // showing.
        rig.files->holdDialogs = true;
        rig.vm->setTitle(QStringLiteral("Plan"));
        rig.vm->setPreview(QStringLiteral("Body"));
        rig.vm->saveDocument();
        // The recorded offer tells that the render and the download are over and the save is
        // waiting in its dialog.
        QTRY_COMPARE(rig.files->saveOffers.size(), 1);
        delete std::exchange(rig.vm, nullptr);
        settle();
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
    }
};

// Provides main, which runs the slots. The moc include after it is needed because a class with
// Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(DocumentStudioTests)
#include "document_studio_tests.moc"
