#pragma once

#include "features/office_tools/mini_app_option.h"
#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

namespace quillory {

// The email and meeting assistant. In Email a selected message (or notes) becomes a new
// email, a reply, a shorter thread, a list of requests, a reminder or a re-toned text; the
// draft goes back into the box for the user to copy into their mail program. In Meetings
// typed notes, a captured selection or the text of a saved recording become minutes, an
// agenda, decisions, an action register, a follow-up or a briefing, which can be saved as
// Word, PDF or CSV. Nothing is sent by e-mail or added to a calendar from here.
class OfficeAssistantViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The inputs the panel is opened with: the category ("email" or "meetings"), the tool
    // the menu or context menu asked for, and the selected text.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY assistantChanged)
    Q_PROPERTY(QString initialTool READ initialTool WRITE setInitialTool NOTIFY assistantChanged)
    Q_PROPERTY(QString selectedText READ selectedText WRITE setSelectedText NOTIFY assistantChanged)

    Q_PROPERTY(bool email READ isEmail NOTIFY assistantChanged)
    // The category's tools for the picker (roles id, label, description, icon).
    Q_PROPERTY(quillory::RecordListModel *tools READ tools CONSTANT)
    Q_PROPERTY(QString tool READ tool NOTIFY assistantChanged)
    Q_PROPERTY(QString toolLabel READ toolLabel NOTIFY assistantChanged)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY assistantChanged)
    Q_PROPERTY(QString runBusyLabel READ runBusyLabel NOTIFY assistantChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY assistantChanged)
    // The tone choices of "email_tone" (roles id, label) and the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *styles READ styles CONSTANT)
    Q_PROPERTY(int styleIndex READ styleIndex NOTIFY assistantChanged)
    // The export formats (roles id, label).
    Q_PROPERTY(quillory::RecordListModel *exportFormats READ exportFormats CONSTANT)
    // "Email", or "Draft" while the box holds the generated draft.
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY assistantChanged)
    Q_PROPERTY(bool showingDraft READ showingDraft NOTIFY assistantChanged)
    // "None" and the saved meetings by title (roles id, label); the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *meetings READ meetings CONSTANT)
    Q_PROPERTY(bool hasMeetings READ hasMeetings NOTIFY assistantChanged)
    Q_PROPERTY(int meetingIndex READ meetingIndex NOTIFY assistantChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)

public:
    static constexpr const char *emptyEmailStatus = "The box is empty. Select the email, or type it here.";
    static constexpr const char *emptyNotesStatus = "Type the meeting notes, or choose a saved meeting.";
    static constexpr const char *readingStatus = "Reading the selected text…";
    static constexpr const char *draftReadyStatus =
        "Draft is in the box. Tap Copy draft, then paste it into your mail app. Nothing was sent from here.";
    static constexpr const char *notesReadyStatus = "Nothing was sent or added to a calendar.";
    static constexpr const char *nothingSelectedStatus =
        "Nothing is selected. Type or paste the email, or select it and tap Retry.";
    static constexpr const char *capturedStatus = "Notes captured. Choose what to write, then continue.";
    static constexpr const char *nothingCapturedStatus = "Nothing was selected. Highlight text, then capture again.";
    static constexpr const char *nothingToCopyStatus = "Run a tool before copying.";
    static constexpr const char *draftCopiedStatus = "Draft copied. Paste it into your mail app and send it there.";
    static constexpr const char *notesCopiedStatus = "Copied. Nothing was sent.";
    static constexpr const char *nothingToExportStatus = "Write the minutes first, then export.";
    static constexpr const char *emptyMeetingStatus = "That saved meeting has no text for this tool yet.";
    static constexpr const char *meetingLoadedStatus = "Recording loaded into notes.";

    explicit OfficeAssistantViewModel(QObject *parent = nullptr);

    static const QList<AnalysisTool> &emailTools();
    static const QList<AnalysisTool> &meetingTools();
    // The context asked of a saved meeting for a meeting tool; "" for a tool that keeps the
    // current one.
    static QString contextTypeFor(const QString &toolId);
    // The explanation under the email picker.
    static QString explanationFor(const QString &toolId);

    QString category() const { return m_category; }
    void setCategory(const QString &category);
    QString initialTool() const { return m_initialTool; }
    void setInitialTool(const QString &toolId);
    QString selectedText() const { return m_selectedText; }
    void setSelectedText(const QString &text);

    bool isEmail() const { return m_category != QLatin1String("meetings"); }
    RecordListModel *tools() const { return m_tools; }
    QString tool() const { return m_tool; }
    QString toolLabel() const;
    QString runLabel() const;
    QString runBusyLabel() const;
    QString explanation() const;
    RecordListModel *styles() const { return m_styles; }
    int styleIndex() const;
    QString style() const { return m_style; }
    RecordListModel *exportFormats() const { return m_exportFormats; }
    QString exportFormat() const { return m_format; }
    QString sourceLabel() const;
    bool showingDraft() const { return m_showingDraft; }
    RecordListModel *meetings() const { return m_meetings; }
    bool hasMeetings() const { return m_meetings->count() > 1; }
    int meetingIndex() const;
    QString selectedMeeting() const { return m_selectedMeeting; }
    QString contextType() const { return m_contextType; }
    QString source() const { return m_source; }
    void setSource(const QString &text);
    QString notes() const { return m_notes; }
    void setNotes(const QString &text);

    // The text an Email run sends: the message a draft came from while the box still holds
    // that draft unchanged, else the box's text.
    QString emailInput() const;
    // Puts `text` into the source box (see the rules in the .cpp); false when it was not taken.
    bool adoptSelection(const QString &text, bool force);

    // Loads the saved meetings (Meetings only) once the panel is built.
    Q_INVOKABLE void start();
    Q_INVOKABLE void chooseTool(const QString &id);
    Q_INVOKABLE void chooseStyle(int index);
    Q_INVOKABLE void chooseMeeting(int index);
    Q_INVOKABLE void run();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void captureSelection();
    Q_INVOKABLE void record();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void exportAs(const QString &format);

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> loadMeetings();
    QCoro::Task<> loadMeetingContext();
    QCoro::Task<> runTool();
    QCoro::Task<> runTryAgain();
    QCoro::Task<> runCapture();
    QCoro::Task<> runCopy();
    QCoro::Task<> runExport(QString format);

signals:
    void assistantChanged();
    void fieldsChanged();
    // The source box was given new text by the panel (not typed): its cursor goes to the end.
    void sourceReplaced();

protected:
    // A new selection is taken: in Email always, in Meetings only over the panel's own text.
    void onSelectionChanged(const QString &text) override;

private:
    const QList<AnalysisTool> &_categoryTools() const;
    // Reads the selection afresh, busy meanwhile with "Reading the selected text…": the text
    // found ("" for none), or nullopt when the panel was closed.
    QCoro::Task<std::optional<QString>> _captureAfresh();
    void _applyStartingTool();
    void _setTool(const QString &id);
    void _setSourceText(const QString &text);

    RecordListModel *m_tools;
    RecordListModel *m_styles;
    RecordListModel *m_exportFormats;
    RecordListModel *m_meetings;
    QString m_category = QStringLiteral("email");
    QString m_initialTool;
    QString m_selectedText;
    QString m_tool = QStringLiteral("email_draft");
    QString m_style = QStringLiteral("formal");
    QString m_format = QStringLiteral("docx");
    QString m_source;
    QString m_notes;
    QString m_lastAdopted;
    bool m_showingDraft = false;
    QString m_draftInput;
    QString m_draftText;
    QString m_selectedMeeting;
    QString m_contextType = QStringLiteral("combined_context");
};

} // namespace quillory
