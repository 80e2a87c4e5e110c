// The local encryption form: mode detection and the hand-chosen rule, pass phrase problems,
// and a real encrypt/decrypt round trip through the screen.

#include "features/writing/screens/secure_text_form_view_model.h"

#include "support/run_task.h"
#include "support/screen_fixture.h"

using namespace quillory;
using quillory::testing::contextWith;
using quillory::testing::runTask;
using quillory::testing::ScreenFixture;

namespace {

// The prefix is what makes the form choose decryption. The tests that use this constant stop
// before the cipher would have to read the rest.
const QString block = QStringLiteral("QUILLORY-ENC-V1:eyJ2IjoxfQ==");

// Sets what the next capture will find and then runs that capture to its end, so the caller can
// check the form straight away.
void capture(ScreenFixture &f, const QString &text)
{
    if (text.isEmpty()) {
        f.selection->selectNothing();
    } else {
        SelectionContext context = contextWith(text);
        context.canNativeReplace = true;
        // Assigning the list, not appending to it, drops any captures left from before, so this
        // text is the one the next capture gets.
        f.selection->captures = {SelectionOutcome::success(context)};
    }
    runTask(f.transform().captureFromForeground());
}

// The form's view model on a started app, without a screen. The fixture is declared first, so it
// is built before the view model and destroyed after it; the view model therefore never outlives
// the app it was given.
struct ModelRig {
    ScreenFixture f;
    SecureTextFormViewModel vm;

    ModelRig()
    {
        // A timeout here or below only prints a warning and the test goes on, so a later check may
        // fail because of it; look for the warning first.
        if (!QTest::qWaitFor([this] { return f.shell().isInitialized(); }, 5000))
            qWarning("The shell did not finish starting.");
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("secure_text"));
        // A capture still under way could finish in the middle of a test's steps and change the
        // source text or end a hand choice, so it has to be over first.
        if (!QTest::qWaitFor([this] { return f.transform().state().session.phase != SelectionPhase::capturing; }, 5000))
            qWarning("The capture of the writing panel did not end.");
        // The view model is attached last, when the panel has settled, so each test starts from a
        // quiet session.
        vm.setApp(f.app.get());
    }
};

} // namespace

// The first tests drive the view model directly and check the session it shares with the panel.
// The last two load the writing screen and work its fields and buttons, which also covers the
// bindings between them.
class SecureTextFormTests : public QObject {
    Q_OBJECT

private slots:
    // Steps, applied in order: "box:<text>" edits the source box, "pick:<mode>" chooses by
    // hand, "select:<text>" captures a new selection (empty: nothing selected).
    void modeDetection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("encrypting");
        QTest::addColumn<bool>("handChosen");
        QTest::newRow("plain text encrypts") << QStringList{"box:hello"} << true << false;
        // Spaces in front of the block do not hide it from the detection.
        QTest::newRow("a block decrypts") << QStringList{"box:  " + block} << false << false;
        QTest::newRow("edits re-detect") << QStringList{"box:" + block, "box:hello"} << true << false;
        // The edited text still begins with the block's prefix, so detection alone would choose
        // decryption. Staying on encryption shows that the hand choice held.
        QTest::newRow("hand choice sticks while editing")
            << QStringList{"box:" + block, "pick:encrypt", "box:" + block + "x"} << true << true;
        // A capture with text counts as a fresh start: the mode is detected again from the block
        // and the hand choice is dropped.
        QTest::newRow("a new selection ends the hand choice")
            << QStringList{"box:hello", "pick:encrypt", "select:" + block} << false << false;
        // A capture that finds nothing brings no new text, so the form keeps encrypting by hand
        // choice although the box holds a block.
        QTest::newRow("no selection keeps the hand choice")
            << QStringList{"box:" + block, "pick:encrypt", "select:"} << true << true;
        // An unknown word must neither change the mode nor mark it as chosen by hand.
        QTest::newRow("unknown mode is ignored") << QStringList{"box:hello", "pick:sideways"} << true << false;
    }
    void modeDetection()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, encrypting);
        QFETCH(bool, handChosen);
        ModelRig rig;
        for (const QString &step : steps) {
            // Taking everything after the first colon keeps the colon inside the block's own
            // prefix. For "select:" the value is empty, which capture treats as no selection.
            const QString value = step.section(u':', 1);
            if (step.startsWith(QLatin1String("box:")))
                rig.vm.setSourceText(value);
            else if (step.startsWith(QLatin1String("pick:")))
                rig.vm.chooseMode(value);
            else
                capture(rig.f, value);
        }
        QCOMPARE(rig.vm.encrypting(), encrypting);
        QCOMPARE(rig.vm.handChosen(), handChosen);
        // Label, busy label and icon must all follow the mode, whether it was detected or chosen.
        QCOMPARE(rig.vm.runLabel(), encrypting ? QStringLiteral("Encrypt") : QStringLiteral("Decrypt"));
        QCOMPARE(rig.vm.busyLabel(), encrypting ? QStringLiteral("Encrypting") : QStringLiteral("Decrypting"));
        QCOMPARE(rig.vm.runIcon(), encrypting ? QStringLiteral("lock") : QStringLiteral("lock_open"));
    }

    // A pass phrase problem fails the session with the code "passphrase" and keeps both
    // fields; nothing runs.
    void passphraseProblems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        // Two empty fields match each other, so the check for an empty pass phrase has to give the
        // message here.
        QTest::newRow("empty") << "hello"
                               << ""
                               << ""
                               << "Enter a passphrase.";
        QTest::newRow("mismatch") << "hello"
                                  << "north"
                                  << "south"
                                  << "The passphrases do not match.";
        // Pass phrases are compared exactly as typed; trimming them would make this pair match.
        QTest::newRow("mismatch by a space") << "hello"
                                             << "north"
                                             << "north "
                                             << "The passphrases do not match.";
        // The block puts the form in decryption, where the differing confirmation must not lead to
        // a message about a mismatch.
        QTest::newRow("decrypt ignores the confirmation") << block << ""
                                                          << "north"
                                                          << "Enter a passphrase.";
    }
    void passphraseProblems()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        ModelRig rig;
        // Setting the text also sets the mode by detection: "hello" encrypts, the block decrypts.
        rig.vm.setSourceText(text);
        rig.vm.setPassphrase(passphrase);
        rig.vm.setConfirmation(confirmation);
        runTask(rig.vm.runCipher());
        // Read after the run has ended, so this is the session with the failure in it.
        const SelectionSession &session = rig.f.transform().state().session;
        QVERIFY(session.phase == SelectionPhase::failed);
        QCOMPARE(session.errorCode.value_or(QString()), QStringLiteral("passphrase"));
        QCOMPARE(session.errorMessage.value_or(QString()), message);
        QCOMPARE(rig.vm.passphrase(), passphrase);
        QCOMPARE(rig.vm.confirmation(), confirmation);
        QVERIFY(!rig.vm.running());
    }

    // The form is busy with the panel; a busy form neither runs nor changes its mode.
    void busyFollowsThePanel()
    {
        ModelRig rig;
        rig.vm.setSourceText(QStringLiteral("hello"));
        QVERIFY(!rig.vm.formBusy());
        // Marks the session as transforming from outside the form, so the form can learn that it
        // is busy only from the panel.
        rig.f.transform().beginLocalAction();
        QVERIFY(rig.vm.formBusy());
        rig.vm.chooseMode(QStringLiteral("decrypt"));
        QVERIFY(rig.vm.encrypting());
        // With a valid, matching pair, being busy is the one reason left for the run to do
        // nothing. Empty fields would bring in a pass phrase problem instead.
        rig.vm.setPassphrase(QStringLiteral("north"));
        rig.vm.setConfirmation(QStringLiteral("north"));
        runTask(rig.vm.runCipher());
        // The phase stays as beginLocalAction left it: the refused run neither fails the session
        // nor writes a preview.
        QVERIFY(rig.f.transform().state().session.phase == SelectionPhase::transforming);
        QVERIFY(!rig.f.transform().state().session.previewText);
    }

    // A form closed while the cipher runs still lets the session learn the result.
    void closedFormStillReportsTheRun()
    {
        ModelRig rig;
        // This form lives on the heap so that the test can delete it in the middle of a run, which
        // the rig's own member does not allow.
        auto *vm = new SecureTextFormViewModel;
        vm->setApp(rig.f.app.get());
        // The prefix selects decryption and the rest is not a valid block, so the run ends in
        // "corrupt". That code can come only from the cipher's result, not from the pass phrase
        // checks.
        vm->setSourceText(QStringLiteral("QUILLORY-ENC-V1:not a block"));
        vm->setPassphrase(QStringLiteral("north"));
        // Unlike the awaited runCipher in the other tests, this call returns while the work is
        // still going on, as the next two checks confirm.
        vm->run();
        QVERIFY(vm->running());
        QVERIFY(rig.f.transform().state().session.phase == SelectionPhase::transforming);
        delete vm;
        // Waiting runs the event loop, which lets the result arrive after the form is gone. It
        // must reach the session without touching the deleted view model.
        QTRY_VERIFY(rig.f.transform().state().session.phase == SelectionPhase::failed);
        QCOMPARE(rig.f.transform().state().session.errorCode.value_or(QString()), QStringLiteral("corrupt"));
    }

    // Through the screen with the real cipher: encrypt, a wrong pass phrase (fields kept),
    // then decrypt back to the text; each success clears the fields.
    void screenRoundTrip()
    {
        ScreenFixture f(QSize(420, 1200));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("secure_text"));
        QTRY_VERIFY(f.find(QStringLiteral("secure-run")));
        // The secure form brings its own run button, and the general one of the writing panel must
        // not be shown beside it.
        QVERIFY(!f.find(QStringLiteral("writing-run")));
        QCOMPARE(f.require(QStringLiteral("writing-replace"))->property("text").toString(),
                 QStringLiteral("Replace Selection"));
        QVERIFY(f.find(QStringLiteral("secure-confirm")));
        QVERIFY(f.find(QStringLiteral("secure-information")));

        auto *source = f.require(QStringLiteral("writing-source"));
        // The euro sign lies outside ASCII, so the round trip also proves that the text's encoding
        // survives.
        const QString secret = QStringLiteral("Salary review: 4 200 \u20AC");
        source->setProperty("text", secret);

        auto *passphrase = f.require(QStringLiteral("secure-passphrase"));
        QCOMPARE(passphrase->property("passwordCharacter").toString(), QStringLiteral("\u2022"));
        // An echoMode of 0 is the normal, readable display in Qt Quick; other values hide the
        // typed characters. The field must start hidden, and the toggle must bring it to 0.
        QVERIFY(passphrase->property("echoMode").toInt() != 0);
        f.click(f.require(QStringLiteral("secure-passphrase-toggle")));
        QCOMPARE(passphrase->property("echoMode").toInt(), 0);
        f.type(passphrase, QStringLiteral("north star"));
        f.type(f.require(QStringLiteral("secure-confirm")), QStringLiteral("north star"));
        auto *run = f.require(QStringLiteral("secure-run"));
        QCOMPARE(run->property("label").toString(), QStringLiteral("Encrypt"));
        f.click(run);
        // The real cipher runs here, so the wait is longer than the 5 seconds QTRY_VERIFY allows
        // by default.
        QTRY_VERIFY_WITH_TIMEOUT(f.transform().state().session.phase == SelectionPhase::preview, 20000);
        const QString encrypted = f.transform().state().session.previewText.value_or(QString());
        QVERIFY(encrypted.startsWith(QLatin1String("QUILLORY-ENC-V1:")));
        QCOMPARE(f.transform().state().session.transformNote.value_or(QString()),
                 QStringLiteral("Encrypted on this computer. Nothing was sent."));
        // The field may be cleared slightly after the phase changes, hence the wait. Once it is
        // empty the confirmation must be empty too, so that one is compared directly.
        QTRY_COMPARE(passphrase->property("text").toString(), QString());
        QCOMPARE(f.require(QStringLiteral("secure-confirm"))->property("text").toString(), QString());
        QTRY_VERIFY(f.find(QStringLiteral("writing-secure-preview")));

        // The block in the box switches the form to decryption.
        source->setProperty("text", encrypted);
        // The same button object serves both modes; only its label changes, so the pointer taken
        // earlier stays in use.
        QTRY_COMPARE(run->property("label").toString(), QStringLiteral("Decrypt"));
        QVERIFY(!f.find(QStringLiteral("secure-confirm")));

        f.type(passphrase, QStringLiteral("south star"));
        f.click(run);
        QTRY_VERIFY_WITH_TIMEOUT(f.transform().state().session.phase == SelectionPhase::failed, 20000);
        // A wrong pass phrase gives "rejected", a different code from the "corrupt" of a malformed
        // block.
        QCOMPARE(f.transform().state().session.errorCode.value_or(QString()), QStringLiteral("rejected"));
        QTRY_VERIFY(f.find(QStringLiteral("writing-error-hint")));
        QCOMPARE(f.find(QStringLiteral("writing-error-hint"))->property("text").toString(),
                 QStringLiteral("The passphrase is incorrect, or the encrypted text was changed."));
        QCOMPARE(passphrase->property("text").toString(), QStringLiteral("south star"));
        // A click on a disabled button does nothing, so the form must be ready again before the
        // next attempt.
        QTRY_VERIFY(run->isEnabled());

        // The failed run kept "south star" in the field. Without this reset the new characters
        // would be typed in addition to it.
        passphrase->setProperty("text", QString());
        f.type(passphrase, QStringLiteral("north star"));
        f.click(run);
        QTRY_VERIFY_WITH_TIMEOUT(f.transform().state().session.phase == SelectionPhase::preview, 20000);
        // Compared with the whole original text, so a lost space or a damaged euro sign would fail
        // here.
        QCOMPARE(f.transform().state().session.previewText.value_or(QString()), secret);
        QCOMPARE(f.transform().state().session.transformNote.value_or(QString()),
                 QStringLiteral("Decrypted on this computer. Nothing was sent."));
        QTRY_COMPARE(passphrase->property("text").toString(), QString());
    }

    // A mismatch typed into the screen is reported and changes neither field.
    void screenMismatchKeepsFields()
    {
        // Repeats the mismatch case of passphraseProblems through the real fields, to show that
        // the message reaches the hint and that no binding clears what was typed.
        ScreenFixture f(QSize(420, 1200));
        QVERIFY(f.load(QStringLiteral("WritingPreview")));
        f.shell().openCategory(AssistantCategory::writing);
        f.transform().selectWritingTool(QStringLiteral("secure_text"));
        QTRY_VERIFY(f.find(QStringLiteral("secure-run")));
        f.require(QStringLiteral("writing-source"))->setProperty("text", QStringLiteral("hello"));
        auto *passphrase = f.require(QStringLiteral("secure-passphrase"));
        auto *confirm = f.require(QStringLiteral("secure-confirm"));
        f.type(passphrase, QStringLiteral("north"));
        f.type(confirm, QStringLiteral("south"));
        f.click(f.require(QStringLiteral("secure-run")));
        // Once the hint is on screen the attempt is over, so the fields below can be compared
        // without waiting.
        QTRY_VERIFY(f.find(QStringLiteral("writing-error-hint")));
        QCOMPARE(f.find(QStringLiteral("writing-error-hint"))->property("text").toString(),
                 QStringLiteral("The passphrases do not match."));
        QCOMPARE(passphrase->property("text").toString(), QStringLiteral("north"));
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("south"));
        // Without a preview there is no result the user could mistake for encrypted text.
        QVERIFY(!f.transform().state().session.previewText);
    }
};

QTEST_MAIN(SecureTextFormTests)
#include "secure_text_form_tests.moc"
