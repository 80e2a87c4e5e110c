/*
 * Holds the state of the encrypt and decrypt form and runs the cipher as a local action of the
 * shell's TransformController. The mode follows the kind of text found in the source or in a new
 * shell selection until chooseMode fixes it by hand. A run checks the pass phrases, announces
 * itself to the controller, awaits the cipher and then reports either a failure or a preview. Both
 * the form and the controller may disappear during that wait, so each is held through a QPointer
 * and tested afterwards.
 */
#include "secure_text_form_view_model.h"

#include "shell/transform_controller.h"
#include "features/writing/secure_text_cipher.h"
#include "features/writing/secure_text_exception.h"
#include "shell/selection_hints.h"

namespace quillory {

namespace {

// Overwrites a pass phrase's characters before letting go of them (the field's copies are
// the view's business), so this object never leaves one behind in freed memory.
void wipe(QString &text)
{
    // Writing to a shared QString first makes a private copy, so fill() would blank that copy and
    // leave the original with its other holders. A shared string is therefore only let go.
    if (!text.isDetached()) {
        text = QString();
        return;
    }
    // The order matters: clear() gives the buffer up without overwriting it.
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

SecureTextFormViewModel::SecureTextFormViewModel(QObject *parent) : ShellViewModel(parent)
{
    // The busy flag of the base follows the shell.
    connect(this, &ShellViewModel::changed, this, &SecureTextFormViewModel::formChanged);
}

SecureTextFormViewModel::~SecureTextFormViewModel()
{
    wipe(m_passphrase);
    wipe(m_confirmation);
}

void SecureTextFormViewModel::onAttached()
{
    // Attaching again would otherwise leave the earlier connection in place and handle each signal
    // twice.
    disconnect(m_shellConnection);
    // The selection present on attaching is the starting point, not news; only a later change can
    // reset the mode.
    m_lastSelectionText = selection_hints::selectionText(transformState().session);
    m_shellConnection =
        connect(&transform(), &TransformController::sessionChanged, this, &SecureTextFormViewModel::_onShellChanged);
}

void SecureTextFormViewModel::_onShellChanged()
{
    if (!attached())
        return;
    const QString text = selection_hints::selectionText(transformState().session);
    // A signal that leaves the selection text as it was must not undo a mode chosen by hand.
    if (text == m_lastSelectionText)
        return;
    // Stored even when empty. After "abc", then nothing, then "abc" again, the last one counts as
    // new and the mode is detected afresh.
    m_lastSelectionText = text;
    if (text.isEmpty())
        return;
    // A new selection starts over: its own kind decides the mode.
    m_handChosen = false;
    m_mode = detectSecureTextMode(text);
    emit formChanged();
}

void SecureTextFormViewModel::setSourceText(const QString &text)
{
    if (text == m_sourceText)
        return;
    m_sourceText = text;
    // Typing does not override a mode picked by hand; only a new shell selection lifts that
    // choice.
    if (!m_handChosen)
        m_mode = detectSecureTextMode(text);
    emit sourceTextChanged();
    emit formChanged();
}

void SecureTextFormViewModel::setPassphrase(const QString &text)
{
    if (text == m_passphrase)
        return;
    m_passphrase = text;
    emit formChanged();
}

void SecureTextFormViewModel::setConfirmation(const QString &text)
{
    if (text == m_confirmation)
        return;
    m_confirmation = text;
    emit formChanged();
}

void SecureTextFormViewModel::setPassphraseShown(bool shown)
{
    if (shown == m_passphraseShown)
        return;
    m_passphraseShown = shown;
    emit formChanged();
}

void SecureTextFormViewModel::setConfirmationShown(bool shown)
{
    if (shown == m_confirmationShown)
        return;
    m_confirmationShown = shown;
    emit formChanged();
}

QString SecureTextFormViewModel::runLabel() const
{
    return encrypting() ? QStringLiteral("Encrypt") : QStringLiteral("Decrypt");
}

QString SecureTextFormViewModel::busyLabel() const
{
    return encrypting() ? QStringLiteral("Encrypting") : QStringLiteral("Decrypting");
}

QString SecureTextFormViewModel::runIcon() const
{
    return encrypting() ? QStringLiteral("lock") : QStringLiteral("lock_open");
}

// Ignored while the form is busy. An unknown name returns before m_handChosen is set, so automatic
// detection stays on.
void SecureTextFormViewModel::chooseMode(const QString &mode)
{
    if (formBusy())
        return;
    if (mode == QLatin1String("encrypt"))
        m_mode = SecureTextMode::encrypt;
    else if (mode == QLatin1String("decrypt"))
        m_mode = SecureTextMode::decrypt;
    else
        return;
    m_handChosen = true;
    emit formChanged();
}

void SecureTextFormViewModel::_clearPassphrases()
{
    wipe(m_passphrase);
    wipe(m_confirmation);
    emit formChanged();
}

void SecureTextFormViewModel::run()
{
    if (attached() && !formBusy())
        spawn(runCipher(), "local encryption");
}

QCoro::Task<> SecureTextFormViewModel::runCipher()
{
    if (!attached() || formBusy())
        co_return;
    // Checked before anything is marked as running, so a rejected pass phrase leaves the form idle
    // with its fields intact.
    if (const auto problem = passphraseProblem(m_confirmation, m_mode, m_passphrase)) {
        transform().failLocalAction(QStringLiteral("passphrase"), *problem);
        co_return;
    }
    m_running = true;
    emit formChanged();
    // The flow outlives a closed form: its session still learns how the run ended.
    QPointer<TransformController> shellRef = &transform();
    shellRef->beginLocalAction();

    // The members are copied before the wait, because the form may be edited or destroyed
    // meanwhile. The copied mode also picks the note at the end, which thus matches the work done.
    QPointer self = this;
    const bool encrypt = m_mode == SecureTextMode::encrypt;
    const QString text = m_sourceText;
    QString passphrase = m_passphrase;
    const SecureTextCipher cipher;
    std::optional<SecureTextException> failure;
    QString result;
    std::optional<QString> platformFailure;
    // The handlers only record what went wrong, so wiping, the busy flag and the report share one
    // path below. The general handler stands last because it would take any exception derived from
    // std::exception.
    try {
        if (encrypt)
            result = co_await cipher.encrypt(text, passphrase);
        else
            result = co_await cipher.decrypt(text, passphrase);
    } catch (const SecureTextException &e) {
        failure = e;
    } catch (const SecureTextCipher::LibraryMissing &e) {
        // Trying again will not help: the message names the library to install.
        platformFailure = QString::fromUtf8(e.what());
    } catch (const std::exception &) {
        // No random bytes or no memory for the key: the session must not stay busy.
        platformFailure = QStringLiteral("This computer could not run the encryption. Try again.");
    }
    // Comes before _clearPassphrases: this copy may share its characters with m_passphrase, and
    // wipe() overwrites only a string with no other holder.
    wipe(passphrase);

    if (self)
        self->m_running = false;
    if (failure) {
        if (shellRef && !shellRef->isDisposed())
            shellRef->failLocalAction(failure->code(), failure->message());
    } else if (platformFailure) {
        if (shellRef && !shellRef->isDisposed())
            shellRef->failLocalAction(QStringLiteral("failed"), *platformFailure);
    } else {
        // Only success clears the pass phrases; after a failure they stay for another attempt.
        if (self)
            self->_clearPassphrases();
        if (shellRef && !shellRef->isDisposed())
            shellRef->applyLocalPreview(result, QString::fromLatin1(encrypt ? encryptedNote : decryptedNote));
    }
    // Tested once more, since the calls to the controller above can run slots that close the form.
    if (self)
        emit self->formChanged();
}

} // namespace quillory
