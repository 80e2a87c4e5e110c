// The spreadsheet tool's decisions: the initial mode and status, when a run may be sent and
// what its body holds, the report and copy requests with the names and types they are
// offered under, the status texts, and that a closed panel writes nothing.

#include "features/spreadsheet/screens/spreadsheet_view_model.h"

#include "office_rig.h"
#include "support/run_task.h"

using namespace quillory;
using namespace quillory::testing;

namespace {

// Drives the spreadsheet view model through import, run, report and copy against a scripted
// backend, and compares the request bodies, offered names, saved files and status texts. A
// SheetRig joins the pieces: importWorkbook() answers the open dialog and the import reply
// supplies the id s-1, which the later requests carry as file_id. A report or copy reply names a
// file, its bytes are downloaded, and a save dialog offers them. Tests that count requests after
// an import clear the log first or filter it by path, because the import is itself a request.
// These bytes are what a written file must hold.
const QByteArray producedBytes("%PDF-1.4 produced");

// The import answers s-1 with the uploaded name; runs answer with the mode's name; the
// report and copy answer with `produced` (id and name); downloads give `producedBytes`.
struct SheetRig : OfficeRig {
    SheetRig()
    {
        // The handler captures the rig and reads `produced` when a request arrives, so a test may
        // replace that object after the rig is built. The named routes are tested before the
        // general answer at the end, which would otherwise also catch them.
        f.backend.setHandler([this](const RecordedRequest &request) {
            if (request.target == QLatin1String("/api/v1/sheets/import")) {
                // The name is taken from the upload itself, so a file label seen later in a test
                // has made the trip to the backend and back.
                const QJsonObject answer{{QStringLiteral("id"), QStringLiteral("s-1")},
                                         {QStringLiteral("filename"), uploadedFile(request).filename}};
                return ScriptedReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact), 201);
            }
            // The same bytes answer whatever id is asked for, so a test that cares about the id
            // has to look at the request path, as saveReport() does with f-1.
            if (request.target.startsWith(QLatin1String("/api/v1/files/")))
                return ScriptedReply{200, producedBytes, "application/pdf"};
            if (request.target == QLatin1String("/api/v1/sheets/report")
                || request.target == QLatin1String("/api/v1/sheets/apply"))
                return ScriptedReply::json(QJsonDocument(produced).toJson(QJsonDocument::Compact));
            // The last path segment becomes the text: /api/v1/sheets/formula gives "Answer of
            // formula". This is how runRequest() can tell from the result which route was
            // answered.
            const QJsonObject answer{{QStringLiteral("preview_text"),
                                      QStringLiteral("Answer of ") + request.target.section(QLatin1Char('/'), -1)},
                                     {QStringLiteral("source_preserved"), true}};
            return ScriptedReply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
        vm->setApp(f.app.get());
    }
    // The derived destructor runs before the members of OfficeRig are destroyed, so the view model
    // goes while the app and the dialogs it was given still exist. If a test has already set the
    // pointer to null, the delete does nothing.
    ~SheetRig() { delete vm; }

    void importWorkbook(const QString &name = QStringLiteral("budget.csv"))
    {
        // The dialog's answer has to be queued before the import starts. The content is the same
        // CSV text whatever name is passed, so an .xlsx name here does not make a real workbook.
        files->openAnswers.push_back(makeFile(name, "Item,Amount\nPaper,12\n"));
        runTask(vm->runImport());
    }

    // Carries both id keys. The rows of saveReport_data() give just one of them, to show that
    // either is enough to find the file.
    QJsonObject produced{{QStringLiteral("id"), QStringLiteral("f-1")},
                         {QStringLiteral("file_id"), QStringLiteral("f-1")},
                         {QStringLiteral("filename"), QStringLiteral("budget-report.pdf")}};
    SpreadsheetViewModel *vm = new SpreadsheetViewModel;
};

} // namespace

class SpreadsheetTests : public QObject {
    Q_OBJECT

private slots:
    void initialMode_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("busyLabel");
        QTest::newRow("inspect") << "inspect"
                                 << "inspect"
                                 << "Inspect sheet"
                                 << "Inspecting sheet";
        QTest::newRow("formula") << "formula"
                                 << "formula"
                                 << "Explain formula"
                                 << "Working out formula";
        QTest::newRow("analyse") << "analyse"
                                 << "analyse"
                                 << "Analyse numbers"
                                 << "Analysing numbers";
        QTest::newRow("narrative") << "narrative"
                                   << "narrative"
                                   << "Write narrative"
                                   << "Writing narrative";
        // A mode that is not known falls back to inspect in the mode itself as well as in both
        // labels, so "pivot" never reaches mode().
        QTest::newRow("unknown") << "pivot"
                                 << "inspect"
                                 << "Inspect sheet"
                                 << "Inspecting sheet";
    }
    void initialMode()
    {
        QFETCH(QString, given);
        QFETCH(QString, mode);
        QFETCH(QString, button);
        QFETCH(QString, busyLabel);
        // No rig and no setApp() here: the mode, labels and opening texts must be right before the
        // view model has an app.
        SpreadsheetViewModel vm;
        vm.setInitialMode(given);
        QCOMPARE(vm.mode(), mode);
        QCOMPARE(vm.runLabel(), button);
        QCOMPARE(vm.runBusyLabel(), busyLabel);
        QCOMPARE(vm.explainsFormula(), mode == QLatin1String("formula"));
        QCOMPARE(vm.status(), QStringLiteral("The uploaded workbook is not changed."));
        QCOMPARE(vm.fileLabel(), QStringLiteral("Choose XLSX or CSV"));
        QCOMPARE(vm.reportFormat(), QStringLiteral("pdf"));
    }

    // When a run is sent and what it carries.
    void runRequest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("workbook");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("calculation");
        QTest::addColumn<QString>("path");
        // The values of this column are wrapped in QByteArray in each row, since QtTest stores a
        // bare string literal as a QString and the types would not match. An empty body marks a
        // row where no request may be sent.
        QTest::addColumn<QByteArray>("body");
        // A selection does not stand in for the workbook in this mode; compare the narrative row
        // that runs on a selection alone.
        QTest::newRow("inspect without a workbook") << "inspect" << false << "Sales rose"
                                                    << ""
                                                    << "" << QByteArray();
        QTest::newRow("inspect") << "inspect" << true << ""
                                 << ""
                                 << "/api/v1/sheets/inspect" << QByteArray(R"({"file_id":"s-1"})");
        QTest::newRow("analyse ignores the selection")
            << "analyse" << true << "Sales rose"
            << ""
            << "/api/v1/sheets/analyse" << QByteArray(R"({"file_id":"s-1"})");
        // Leading spaces and the trailing space and newline are dropped, so "  sum of Amount \n"
        // is sent as "sum of Amount", under the key description.
        QTest::newRow("formula with a trimmed calculation")
            << "formula" << true << ""
            << "  sum of Amount \n"
            << "/api/v1/sheets/formula" << QByteArray(R"({"file_id":"s-1","description":"sum of Amount"})");
        QTest::newRow("formula without a workbook") << "formula" << false << "Sales rose"
                                                    << "sum"
                                                    << "" << QByteArray();
        // Unlike the calculation, the selection is sent exactly as it was given, with its outer
        // spaces. Trimming it would change the expected body.
        QTest::newRow("narrative from the selection only")
            << "narrative" << false << " Sales rose 4% "
            << ""
            << "/api/v1/sheets/narrative" << QByteArray(R"({"text":" Sales rose 4% "})");
        QTest::newRow("narrative with workbook and selection")
            << "narrative" << true << "Sales rose"
            << ""
            << "/api/v1/sheets/narrative" << QByteArray(R"({"file_id":"s-1","text":"Sales rose"})");
        // Whitespace counts as no selection, so with no workbook either there is nothing to write
        // about and the run stops with the import message.
        QTest::newRow("narrative with a blank selection") << "narrative" << false << " \n "
                                                          << ""
                                                          << "" << QByteArray();
    }
    void runRequest()
    {
        QFETCH(QString, mode);
        QFETCH(bool, workbook);
        QFETCH(QString, selection);
        QFETCH(QString, calculation);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        SheetRig rig;
        rig.vm->setSelectedText(selection);
        if (workbook)
            rig.importWorkbook();
        rig.vm->chooseMode(mode);
        rig.vm->setCalculation(calculation);
        // Drops the import request, so that the count of one below means the run alone. Without
        // this the workbook rows would find two requests.
        rig.f.backend.clearRequests();
        // Kept to prove that the refused run wrote the message itself, rather than finding it
        // already there.
        const QString before = rig.vm->status();
        runTask(rig.vm->runMode());
        if (body.isEmpty()) {
            QVERIFY(rig.f.backend.requests().isEmpty());
            QCOMPARE(rig.vm->status(), QStringLiteral("Import a spreadsheet first."));
            QVERIFY(before != rig.vm->status());
            return;
        }
        QCOMPARE(rig.f.backend.requests().size(), 1);
        QCOMPARE(rig.f.backend.requests().first().target, path);
        // Bodies are compared byte for byte, so spacing and key order matter. file_id comes before
        // description here, while a QJsonObject would sort the two the other way round; build
        // expected bodies as literal text.
        QCOMPARE(rig.f.backend.requests().first().body, body);
        QCOMPARE(rig.vm->resultText(), QStringLiteral("Answer of ") + mode);
        QCOMPARE(rig.vm->status(), QStringLiteral("The numbers come from the sheet. The upload was not changed."));
    }

    void importKeepsTheStatusWhileBusy()
    {
        SheetRig rig;
        QStringList statusWhileBusy;
        // The status is collected only from changes signalled while the view model is busy, which
        // leaves out the final "Imported" text. The view model is also the context object, so the
        // connection ends with it.
        connect(rig.vm, &OfficeToolViewModel::toolChanged, rig.vm, [&] {
            if (rig.vm->isBusy())
                statusWhileBusy << rig.vm->status();
        });
        rig.importWorkbook(QStringLiteral("Q3 budget.xlsx"));
        QCOMPARE(rig.files->openOffers.first().label, QStringLiteral("Spreadsheets"));
        QCOMPARE(rig.files->openOffers.first().extensions, (QStringList{"xlsx", "csv"}));
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/sheets/import")).size(), 1);
        // Has to come before first(), which may not be called on an empty list. It also proves
        // that a change was signalled during the import.
        QVERIFY(!statusWhileBusy.isEmpty());
        QCOMPARE(statusWhileBusy.first(), QStringLiteral("The uploaded workbook is not changed."));
        QCOMPARE(rig.vm->fileLabel(), QStringLiteral("Q3 budget.xlsx"));
        QCOMPARE(rig.vm->status(), QStringLiteral("Imported Q3 budget.xlsx. The original bytes are kept."));
    }

    // The report: its body, the name and type it is offered under, and the status, also when
    // nothing is saved.
    void saveReport_data()
    {
        // The format is the index passed to chooseReportFormat(): 0 asks for pdf and 1 for csv. An
        // empty suggested name marks a row where neither a download nor a dialog is expected.
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("written");
        QTest::newRow("pdf") << 0 << QByteArray(R"({"id":"f-1","filename":"budget-report.pdf"})") << false
                             << QByteArray(R"({"file_id":"s-1","format":"pdf"})") << "budget-report.pdf"
                             << "PDF" << true;
        QTest::newRow("csv findings") << 1 << QByteArray(R"({"file_id":"f-1","filename":"budget-findings.csv"})")
                                      << false << QByteArray(R"({"file_id":"s-1","format":"csv"})")
                                      << "budget-findings.csv"
                                      << "CSV" << true;
        // With no filename in the answer the suggestion falls back to analysis.pdf.
        QTest::newRow("no name") << 0 << QByteArray(R"({"id":"f-1"})") << false
                                 << QByteArray(R"({"file_id":"s-1","format":"pdf"})") << "analysis.pdf"
                                 << "PDF" << true;
        // The expected name is what remains when slashes become hyphens and the leading dots go:
        // "../../.profile" turns into "..-..-.profile" and then "-..-.profile". With no slash
        // left, the name cannot point outside the chosen folder.
        QTest::newRow("a name that leaves its folder")
            << 0 << QByteArray(R"({"id":"f-1","filename":"../../.profile"})") << false
            << QByteArray(R"({"file_id":"s-1","format":"pdf"})") << "-..-.profile"
            << "PDF" << true;
        // The answer is valid JSON but has neither id nor file_id, so there is nothing to fetch
        // and the flow ends after the report request.
        QTest::newRow("no file id") << 0 << QByteArray(R"({"preview_text":"nothing"})") << false
                                    << QByteArray(R"({"file_id":"s-1","format":"pdf"})") << ""
                                    << "" << false;
        QTest::newRow("cancelled") << 0 << QByteArray(R"({"id":"f-1","filename":"r.pdf"})") << true
                                   << QByteArray(R"({"file_id":"s-1","format":"pdf"})") << "r.pdf"
                                   << "PDF" << false;
    }
    void saveReport()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, answer);
        QFETCH(bool, cancel);
        QFETCH(QByteArray, body);
        QFETCH(QString, suggested);
        QFETCH(QString, group);
        QFETCH(bool, written);
        SheetRig rig;
        rig.produced = QJsonDocument::fromJson(answer).object();
        // A cancelled dialog is still recorded as an offer, which is why the cancelled row expects
        // a suggested name and yet no written file.
        rig.files->cancelSaves = cancel;
        rig.importWorkbook();
        rig.vm->chooseReportFormat(format);
        rig.f.backend.clearRequests();
        runTask(rig.vm->runReport());
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/sheets/report")).size(), 1);
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/sheets/report")).first().body, body);
        // The cancelled row expects this download too, so fetching the bytes does not depend on
        // the dialog being accepted.
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/files/f-1")).size(), suggested.isEmpty() ? 0 : 1);
        QCOMPARE(rig.files->saveOffers.size(), suggested.isEmpty() ? 0 : 1);
        if (!suggested.isEmpty()) {
            QCOMPARE(rig.files->saveOffers.first().suggestedName, suggested);
            QCOMPARE(rig.files->saveOffers.first().types.label, group);
        }
        const QString path = QDir(rig.folder.path()).filePath(suggested);
        // The name is checked first because an empty one would make the path point at the folder
        // itself. For the cancelled row the path is r.pdf, which must not exist.
        QCOMPARE(written, !suggested.isEmpty() && QFileInfo(path).isFile());
        if (written)
            QCOMPARE(OfficeRig::readFile(path), producedBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Report saved. The uploaded file was not changed."));
    }

    // The copy is offered as CSV only for a lower-case ".csv" answer.
    void createCopy_data()
    {
        // The name in the backend's answer decides both the suggestion and the type group. The
        // workbook imported is budget.csv in each row, so its own extension plainly does not
        // decide them.
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("group");
        QTest::newRow("workbook") << "budget-checked.xlsx"
                                  << "budget-checked.xlsx"
                                  << "XLSX";
        QTest::newRow("csv") << "budget-checked.csv"
                             << "budget-checked.csv"
                             << "CSV";
        QTest::newRow("upper-case CSV is a workbook") << "BUDGET.CSV"
                                                      << "BUDGET.CSV"
                                                      << "XLSX";
        // Without a name the copy falls back to analysis-copy.xlsx, a different default from the
        // report's analysis.pdf.
        QTest::newRow("no name") << ""
                                 << "analysis-copy.xlsx"
                                 << "XLSX";
    }
    void createCopy()
    {
        QFETCH(QString, filename);
        QFETCH(QString, suggested);
        QFETCH(QString, group);
        SheetRig rig;
        rig.produced = {{QStringLiteral("id"), QStringLiteral("f-1")},
                        {QStringLiteral("filename"), filename},
                        {QStringLiteral("preview_text"), QStringLiteral("The copy keeps no formulas.")}};
        rig.importWorkbook();
        runTask(rig.vm->runCopy());
        // What the copy could not keep is shown, not kept quiet.
        QCOMPARE(rig.vm->resultText(), QStringLiteral("The copy keeps no formulas."));
        // The approval goes out in the same request as the file id. file_id is written first, so
        // this text must not be replaced by a sorted QJsonObject.
        QCOMPARE(rig.requestsTo(QStringLiteral("/api/v1/sheets/apply")).first().body,
                 QByteArray(R"({"file_id":"s-1","approve":true})"));
        QCOMPARE(rig.files->saveOffers.size(), 1);
        QCOMPARE(rig.files->saveOffers.first().suggestedName, suggested);
        QCOMPARE(rig.files->saveOffers.first().types.label, group);
        QCOMPARE(OfficeRig::readFile(QDir(rig.folder.path()).filePath(suggested)), producedBytes);
        QCOMPARE(rig.vm->status(), QStringLiteral("Saved a separate copy. The upload itself was not overwritten."));
    }

    // Before an import there is no file id to put in either request, so the expected outcome is a
    // message and an empty request log.
    void reportAndCopyNeedAWorkbook()
    {
        SheetRig rig;
        runTask(rig.vm->runReport());
        QCOMPARE(rig.vm->status(), QStringLiteral("Import a spreadsheet first."));
        rig.vm->act(QStringLiteral("create-copy"));
        QTRY_COMPARE(rig.vm->status(), QStringLiteral("Import a spreadsheet first."));
        QVERIFY(rig.f.backend.requests().isEmpty());
    }

    // Switching the format changes only the reports asked for afterwards.
    void reportFormatAppliesToLaterReports()
    {
        SheetRig rig;
        rig.importWorkbook();
        // No format has been chosen yet, so this report uses the default, pdf. The second one
        // reuses the same import and differs only in its format.
        runTask(rig.vm->runReport());
        rig.vm->chooseReportFormat(1);
        runTask(rig.vm->runReport());
        const auto reports = rig.requestsTo(QStringLiteral("/api/v1/sheets/report"));
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].body, QByteArray(R"({"file_id":"s-1","format":"pdf"})"));
        QCOMPARE(reports[1].body, QByteArray(R"({"file_id":"s-1","format":"csv"})"));
    }

    void backendFailureIsTheStatus()
    {
        SheetRig rig;
        rig.importWorkbook();
        // Replaced after the import, so the view model holds s-1 and the failure hits the run
        // alone. The backend's message must reach the status word for word, quotation marks
        // included, without the code not_found.
        rig.f.backend.setHandler([](const RecordedRequest &) {
            return errorReply(404, QStringLiteral("not_found"),
                              QStringLiteral("\"file_id\" names no uploaded file (s-1). Import the file first."));
        });
        runTask(rig.vm->runMode());
        QCOMPARE(rig.vm->status(), QStringLiteral("\"file_id\" names no uploaded file (s-1). Import the file first."));
        QVERIFY(!rig.vm->isBusy());
    }

    // Copy copies the result and leaves the status alone.
    void copyKeepsTheStatus()
    {
        SheetRig rig;
        // With no result yet, copying must leave the clipboard log empty rather than add an empty
        // entry.
        runTask(rig.vm->copyResult());
        QVERIFY(rig.f.selection->copies.isEmpty());
        rig.importWorkbook();
        runTask(rig.vm->runMode());
        const QString status = rig.vm->status();
        runTask(rig.vm->copyResult());
        QCOMPARE(rig.f.selection->copies, QStringList{QStringLiteral("Answer of inspect")});
        QCOMPARE(rig.vm->status(), status);
    }

    // Closing the panel while the report is being made: no download, no dialog, no file.
    void closedPanelWritesNothing()
    {
        SheetRig rig;
        rig.importWorkbook();
        rig.f.backend.clearRequests();
        rig.f.backend.setHandler([&rig](const RecordedRequest &) {
            // std::exchange sets the rig's pointer to null before the delete runs, so the rig's
            // destructor does not delete the view model a second time. A further request would
            // find null here, which is harmless, and would still be counted.
            delete std::exchange(rig.vm, nullptr);
            return jsonReply(R"({"id":"f-1","filename":"budget-report.pdf"})");
        });
        // Started without runTask(), because the view model that owns the work is destroyed before
        // the work could finish.
        rig.vm->saveReport();
        QTRY_VERIFY(!rig.vm);
        // Gives leftover work a chance to run before the checks, since a late download or dialog
        // would otherwise go unseen.
        settle();
        QCOMPARE(rig.f.backend.requests().size(), 1);
        QVERIFY(rig.files->saveOffers.isEmpty());
        // budget.csv is the input file that importWorkbook() made, so it is the one name allowed
        // in the folder.
        QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("budget.csv")});
    }
};

// The test class is declared in a .cpp file, so the moc file has to be included after it; without
// that the class's meta-object code would be missing at link time.
QTEST_MAIN(SpreadsheetTests)
#include "spreadsheet_tests.moc"
