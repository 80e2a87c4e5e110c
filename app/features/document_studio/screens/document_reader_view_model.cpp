/*
 * Drives the document reader: two upload slots, one chosen reading tool and a question feed a
 * backend request whose answer becomes the result text. The button slots check that the model is
 * attached, and except for copying that it is idle, then spawn the matching coroutine. An import
 * fills a slot with the id and name the backend returned, and a run sends those ids, not file
 * contents. Each coroutine holds a QPointer to the model and tests it after every wait, because
 * the panel can be closed in the meantime.
 */
#include "document_reader_view_model.h"

#include "features/office_tools/office_requests.h"

namespace quillory {

namespace {

// The file dialog's filter for both slots, with extensions written without a dot.
const FileTypeGroup documentFiles{QStringLiteral("Documents"),
                                  {QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("txt")}};

} // namespace

DocumentReaderViewModel::DocumentReaderViewModel(QObject *parent)
    : OfficeToolViewModel(parent), m_tools(new RecordListModel({"id", "label", "description", "icon"}, "id", this))
{
    // The table is constant, so the picker is filled once; the chosen tool is kept in m_action and
    // not in these records.
    m_tools->setRecords(pickerRecords(readingTools()));
}

const QList<AnalysisTool> &DocumentReaderViewModel::readingTools()
{
    // Each entry holds the picker's four texts, then the run button's label, its label while busy
    // and the request path. The ids "ask" and "compare" are also tested by asksQuestion() and
    // compares(), so renaming one here alone would change the body runTool() sends.
    static const QList<AnalysisTool> tools{
        {{QStringLiteral("summarise"), QStringLiteral("Summarise"), QStringLiteral("A short read of the file"),
          QStringLiteral("compress")},
         QStringLiteral("Summarise"),
         QStringLiteral("Summarising"),
         QStringLiteral("/api/v1/reader/summarise")},
        {{QStringLiteral("ask"), QStringLiteral("Ask a question"), QStringLiteral("Answer from the file text"),
          QStringLiteral("ask")},
         QStringLiteral("Answer question"),
         QStringLiteral("Reading for an answer"),
         QStringLiteral("/api/v1/reader/ask")},
        {{QStringLiteral("extract"), QStringLiteral("Points, dates, obligations"),
          QStringLiteral("Pull out what the file states"), QStringLiteral("tasks")},
         QStringLiteral("Extract points"),
         QStringLiteral("Extracting points"),
         QStringLiteral("/api/v1/reader/extract")},
        {{QStringLiteral("review"), QStringLiteral("Missing and inconsistencies"),
          QStringLiteral("What is unclear or missing"), QStringLiteral("search")},
         QStringLiteral("Review document"),
         QStringLiteral("Reviewing document"),
         QStringLiteral("/api/v1/reader/review")},
        {{QStringLiteral("compare"), QStringLiteral("Compare two versions"),
          QStringLiteral("What was added or removed"), QStringLiteral("copy")},
         QStringLiteral("Compare versions"),
         QStringLiteral("Comparing versions"),
         QStringLiteral("/api/v1/reader/compare")},
    };
    return tools;
}

void DocumentReaderViewModel::setInitialAction(const QString &action)
{
    // An unknown action such as "draft" becomes "summarise". If that is already the action,
    // nothing changes and no signal is sent.
    const QString id = findTool(readingTools(), action) ? action : QStringLiteral("summarise");
    if (id == m_action)
        return;
    m_action = id;
    emit readerChanged();
}

QString DocumentReaderViewModel::runLabel() const
{
    // The lookup is dereferenced without a null test: m_action starts as "summarise", and both
    // places that change it accept only ids from the table.
    return findTool(readingTools(), m_action)->buttonLabel;
}

QString DocumentReaderViewModel::runBusyLabel() const
{
    return findTool(readingTools(), m_action)->busyLabel;
}

QString DocumentReaderViewModel::leftFileLabel() const
{
    return m_left.name.isEmpty() ? QStringLiteral("Choose DOCX, PDF, or TXT") : m_left.name;
}

QString DocumentReaderViewModel::rightFileLabel() const
{
    return m_right.name.isEmpty() ? QStringLiteral("Choose the other version") : m_right.name;
}

void DocumentReaderViewModel::setQuestion(const QString &question)
{
    // The text is kept as typed, spaces included; runTool() trims the copy it sends.
    if (question == m_question)
        return;
    m_question = question;
    emit questionChanged();
}

void DocumentReaderViewModel::chooseAction(const QString &id)
{
    // A change during a run is refused because runBusyLabel() follows m_action and would name a
    // tool other than the one running.
    if (isBusy() || !findTool(readingTools(), id) || id == m_action)
        return;
    m_action = id;
    emit readerChanged();
}

void DocumentReaderViewModel::importLeft()
{
    if (attached() && !isBusy())
        spawn(importInto(Slot::left), "document import");
}

void DocumentReaderViewModel::importRight()
{
    if (attached() && !isBusy())
        spawn(importInto(Slot::right), "document import");
}

void DocumentReaderViewModel::run()
{
    if (attached() && !isBusy())
        spawn(runTool(), "document reading");
}

void DocumentReaderViewModel::copy()
{
    if (attached())
        spawn(copyResult(), "copy of the reading");
}

QCoro::Task<> DocumentReaderViewModel::importInto(Slot slot)
{
    // Becomes null when the model is destroyed, so the code after a wait can tell before it
    // touches a member.
    QPointer self(this);
    bool chosen = false;
    try {
        auto choosing = chooseFileToOpen(documentFiles);
        const std::optional<QString> path = co_await std::move(choosing);
        // A cancelled dialog ends here with the slot's earlier upload still in place.
        if (!self || !path)
            co_return;
        // From here on a failure empties the slot; an error from the dialog itself leaves it as it
        // was.
        chosen = true;
        // Busy starts only after the dialog has closed, and the scope ends it on every way out,
        // exceptions included.
        BusyScope busy(this, BusyScope::Status::clear);
        auto upload = office::importFile(api(), QStringLiteral("reader"), *path);
        const StoredUpload stored = co_await std::move(upload);
        if (!self)
            co_return;
        (slot == Slot::left ? m_left : m_right) = {stored.id, stored.filename};
        emit readerChanged();
        setStatus(QStringLiteral("Imported ") + stored.filename
                  + QStringLiteral(". The file is kept only as a temporary copy."));
    } catch (...) {
        if (!self)
            co_return;
        // The file the user chose did not arrive: the one it was to replace is not read in
        // its place, so a run asks for a file again instead of answering from the old one.
        if (chosen) {
            (slot == Slot::left ? m_left : m_right) = {};
            emit readerChanged();
        }
        showFailure(std::current_exception());
    }
}

QCoro::Task<> DocumentReaderViewModel::runTool()
{
    if (m_left.id.isEmpty()) {
        setStatus(QString::fromLatin1(noFileStatus));
        co_return;
    }
    // The reference stays valid across the wait because the table is a function static. Tool and
    // body are fixed before the request starts.
    const AnalysisTool &tool = *findTool(readingTools(), m_action);
    JsonBody body;
    if (compares()) {
        body.add(QStringLiteral("left_id"), m_left.id).add(QStringLiteral("right_id"), m_right.id);
    } else {
        body.add(QStringLiteral("file_id"), m_left.id);
        if (asksQuestion())
            body.add(QStringLiteral("question"), m_question.trimmed());
    }
    QPointer self(this);
    BusyScope busy(this, BusyScope::Status::clear);
    try {
        // A long file takes several model calls: the reading runs as a job and tells how
        // far it got.
        auto request = office::runAnalysisJob(api(), tool.path, body, [self](int done, int total) {
            // A job of one part reports no progress; with five parts, two of them finished, the
            // status reads "Reading: 2 of 5 parts done…".
            if (self && total > 1)
                self->setStatus(QStringLiteral("Reading: %1 of %2 parts done…").arg(done).arg(total));
        });
        const AnalysisResult result = co_await std::move(request);
        if (!self)
            co_return;
        // Set only on success: until the new answer arrives, this method leaves the previous
        // result alone.
        setResultText(result.previewText);
        setStatus(QStringLiteral("Read from the file."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

QCoro::Task<> DocumentReaderViewModel::copyResult()
{
    QPointer self(this);
    try {
        auto copying = copyText(resultText());
        const bool copied = co_await std::move(copying);
        // False means there was nothing to copy, so the user is told to run a tool instead of
        // seeing an error.
        if (self)
            setStatus(copied ? QStringLiteral("Copied.") : QStringLiteral("Run a tool before copying."));
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
    }
}

} // namespace quillory
