#pragma once

#include "features/office_tools/office_tool_view_model.h"
#include "shell/record_list_model.h"

#include <optional>

namespace quillory {

// The presentation studio: the source text becomes an outline on the backend; the user edits
// it, picks a theme, and the backend renders an editable .pptx, which is saved where the user
// chooses or opened at once in the desktop's application for it.
class PresentationStudioViewModel : public OfficeToolViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The inputs the panel is opened with: the selected text and where it came from.
    Q_PROPERTY(QString selectedText READ selectedText WRITE setSelectedText NOTIFY studioChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel WRITE setSourceLabel NOTIFY studioChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY fieldsChanged)
    Q_PROPERTY(QString deckTitle READ deckTitle WRITE setDeckTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString outline READ outline WRITE setOutline NOTIFY fieldsChanged)
    // The themes (roles id, label) and the chosen one's index.
    Q_PROPERTY(quillory::RecordListModel *themes READ themes CONSTANT)
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY studioChanged)
    Q_PROPERTY(QString draftNote READ draftNote NOTIFY studioChanged)
    Q_PROPERTY(int contentSlides READ contentSlides NOTIFY studioChanged)
    Q_PROPERTY(QString outlineLabel READ outlineLabel NOTIFY studioChanged)
    // The busy state is an outline being drafted (not a deck being exported).
    Q_PROPERTY(bool drafting READ isDrafting NOTIFY studioChanged)

public:
    static constexpr const char *noSourceStatus = "Select text in Word or paste it here first.";
    static constexpr const char *outlineReadyStatus = "Outline ready. Edit it, pick a theme, then save a .pptx file.";
    static constexpr const char *noOutlineStatus = "Create or paste an outline before export.";
    static constexpr const char *openedStatus = "Opened in PowerPoint. Save a copy if you want to keep it.";
    static constexpr const char *copiedStatus = "Outline copied.";
    static constexpr const char *nothingToCopyStatus = "Create an outline before copying.";

    explicit PresentationStudioViewModel(QObject *parent = nullptr);

    QString selectedText() const { return m_lastGivenSource; }
    void setSelectedText(const QString &text);
    QString sourceLabel() const { return m_sourceLabel; }
    void setSourceLabel(const QString &label);
    QString source() const { return m_source; }
    void setSource(const QString &text);
    QString deckTitle() const { return m_deckTitle; }
    void setDeckTitle(const QString &text);
    QString outline() const { return m_outline; }
    void setOutline(const QString &text);
    RecordListModel *themes() const { return m_themes; }
    int themeIndex() const;
    QString theme() const { return m_theme; }
    QString draftNote() const { return m_draftNote; }
    int contentSlides() const { return m_contentSlides; }
    QString outlineLabel() const;
    bool isDrafting() const { return m_drafting; }
    // The name a deck is saved under: the title's safe name and ".pptx".
    QString suggestedFileName() const;

    Q_INVOKABLE void chooseTheme(int index);
    Q_INVOKABLE void createOutline();
    Q_INVOKABLE void savePowerPoint();
    Q_INVOKABLE void openPowerPoint();
    Q_INVOKABLE void copyOutline();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<> runDraft();
    QCoro::Task<> runSave();
    QCoro::Task<> runOpen();
    QCoro::Task<> runCopy();

signals:
    void studioChanged();
    void fieldsChanged();

protected:
    // A new selection replaces the source while the user has not typed their own.
    void onSelectionChanged(const QString &text) override { setSelectedText(text); }

private:
    // Renders the outline and downloads the deck; nullopt (with the status saying why) when
    // there is no outline, the backend failed or the panel was closed.
    QCoro::Task<std::optional<QByteArray>> _render();
    void _setField(QString &field, const QString &text);
    void _setDrafting(bool drafting);

    RecordListModel *m_themes;
    QString m_sourceLabel;
    QString m_source;
    QString m_lastGivenSource;
    bool m_sourceGiven = false;
    QString m_deckTitle;
    QString m_outline;
    QString m_theme = QStringLiteral("ocean");
    QString m_draftNote;
    int m_contentSlides = 0;
    bool m_drafting = false;
};

} // namespace quillory
