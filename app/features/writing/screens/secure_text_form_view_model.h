#pragma once

#include "shell/shell_view_model.h"
#include "features/writing/secure_text.h"

namespace quillory {

// The local encryption form inside the writing preview: the mode (detected from the text
// unless the user chose it), the pass phrase and its confirmation, and the run through the
// cipher, reported to the shell with its local-action hooks. Pass phrases live only in this
// object and the two fields; they are cleared after a successful run and when the form goes.
class SecureTextFormViewModel : public ShellViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The writing preview's source box.
    Q_PROPERTY(QString sourceText READ sourceText WRITE setSourceText NOTIFY sourceTextChanged)
    Q_PROPERTY(bool encrypting READ encrypting NOTIFY formChanged)
    Q_PROPERTY(bool handChosen READ handChosen NOTIFY formChanged)
    Q_PROPERTY(bool running READ running NOTIFY formChanged)
    // The panel is busy or the cipher is running.
    Q_PROPERTY(bool formBusy READ formBusy NOTIFY formChanged)
    Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY formChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY formChanged)
    Q_PROPERTY(bool passphraseShown READ passphraseShown WRITE setPassphraseShown NOTIFY formChanged)
    Q_PROPERTY(bool confirmationShown READ confirmationShown WRITE setConfirmationShown NOTIFY formChanged)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY formChanged)
    Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY formChanged)
    Q_PROPERTY(QString runIcon READ runIcon NOTIFY formChanged)
    Q_PROPERTY(QString information READ information CONSTANT)

public:
    static constexpr const char *encryptedNote = "Encrypted on this computer. Nothing was sent.";
    static constexpr const char *decryptedNote = "Decrypted on this computer. Nothing was sent.";
    static constexpr const char *informationText =
        "A lost passphrase cannot be recovered. The clipboard and the document\u2019s version history may "
        "still keep this text.";

    explicit SecureTextFormViewModel(QObject *parent = nullptr);
    ~SecureTextFormViewModel() override;

    QString sourceText() const { return m_sourceText; }
    void setSourceText(const QString &text);
    SecureTextMode mode() const { return m_mode; }
    bool encrypting() const { return m_mode == SecureTextMode::encrypt; }
    bool handChosen() const { return m_handChosen; }
    bool running() const { return m_running; }
    bool formBusy() const { return busy() || m_running; }
    QString passphrase() const { return m_passphrase; }
    void setPassphrase(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    bool passphraseShown() const { return m_passphraseShown; }
    void setPassphraseShown(bool shown);
    bool confirmationShown() const { return m_confirmationShown; }
    void setConfirmationShown(bool shown);
    QString runLabel() const;
    QString busyLabel() const;
    QString runIcon() const;
    QString information() const { return QString::fromUtf8(informationText); }

    // Mode by hand: "encrypt" or "decrypt".
    Q_INVOKABLE void chooseMode(const QString &mode);
    Q_INVOKABLE void run();
    // The run behind run(), awaitable for tests.
    QCoro::Task<> runCipher();

signals:
    void sourceTextChanged();
    void formChanged();

protected:
    void onAttached() override;

private:
    void _onShellChanged();
    void _clearPassphrases();

    QString m_sourceText;
    SecureTextMode m_mode = SecureTextMode::encrypt;
    bool m_handChosen = false;
    bool m_running = false;
    QString m_passphrase;
    QString m_confirmation;
    bool m_passphraseShown = false;
    bool m_confirmationShown = false;
    QString m_lastSelectionText;
    QMetaObject::Connection m_shellConnection;
};

} // namespace quillory
