// The product as a person uses it, on a private X desktop: text selected in mousepad, the
// hotkey pressed, a writing tool chosen in the menu, the preview compared, and the result
// written back into mousepad. The host program runs with its module, the backend service
// with a stand-in language model on loopback.

#include "backend_process.h"
#include "desktop_probe.h"
#include "fake_llm_server.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kOriginal = QStringLiteral("their going to the meeting tomorow");
const QString kPolished = QStringLiteral("They are going to the meeting tomorrow.");

} // namespace

class EndToEndTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    std::unique_ptr<BackendProcess> m_backend;
    QProcess m_editor;
    QProcess m_product;
    QString m_productOutput;
    DesktopProbe m_probe;

    // Reads what the product printed so far; true once `line` is among it.
    bool productPrinted(const QString &line)
    {
        m_productOutput += QString::fromUtf8(m_product.readAllStandardError());
        return m_productOutput.contains(line);
    }

    bool settingsFileContains(const QString &needle) const
    {
        QDirIterator it(m_dir.filePath(QStringLiteral("config")), QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.fileName().endsWith(QStringLiteral(".conf")) && f.open(QIODevice::ReadOnly)
                && f.readAll().contains(needle.toUtf8()))
                return true;
        }
        return false;
    }

    // Clicks the first (or last) push button of the product on screen with this name.
    bool clickButton(const QString &name, bool last = false, const QString &role = QStringLiteral("push button"))
    {
        const auto button = m_probe.waitUntilSettled(QStringLiteral("Quillory"), role, name, 15000, last);
        if (!button) {
            qWarning("No button \"%s\" in:\n%s", qPrintable(name),
                     qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
            return false;
        }
        return clickAt(button->screenRect.center());
    }

    // With QUILLORY_SCREENSHOT_DIR set (scripts/screenshots.sh), saves the product's window, or
    // the area around `around`, as <name>.png there.
    void shoot(const QString &name, std::optional<QRect> around = std::nullopt)
    {
        const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(600); // let the panel's animations settle
        QRect region;
        if (around) {
            region = around->adjusted(-36, -36, 36, 36);
        } else if (const auto frame =
                       m_probe.find(QStringLiteral("Quillory"), QStringLiteral("frame"), QStringLiteral("Quillory"))) {
            region = frame->screenRect;
        }
        region = region.intersected(QRect(0, 0, 1920, 1080));
        if (region.isEmpty() || !saveScreen(QDir(dir).filePath(name + QStringLiteral(".png")), region))
            qWarning("Could not save the screenshot %s", qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        QVERIFY(m_llm.listen());
        m_llm.answerText(kPolished);
        m_backend = std::make_unique<BackendProcess>();
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QStringLiteral("test-key"));
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("fake-model"));
        QVERIFY2(m_backend->start(), qPrintable(m_backend->output()));
    }

    void cleanupTestCase()
    {
        for (QProcess *p : {&m_product, &m_editor}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
        m_backend.reset();
    }

    void polishTheSelectionInMousepad()
    {
        // The document, open in mousepad with everything selected.
        const QString file = m_dir.filePath(QStringLiteral("minutes.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kOriginal.toUtf8());
        }
        m_editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), file});
        const auto editorWindow = waitForWindow(QStringLiteral("minutes.txt"));
        QVERIFY(editorWindow);

        // The product, with fresh preferences, talking to the backend.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLORY_BACKEND_URL"),
                   QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QUILLORY_TRACE"), QStringLiteral("1"));
        m_product.setProcessEnvironment(env);
        m_product.start(QStringLiteral(QUILLORY_HOST_EXE), {});
        QVERIFY(m_product.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(productPrinted(QStringLiteral("quillory-trace first-frame")),
                                  qPrintable(m_productOutput), 30000);
        // The orb is on screen and the hotkey registered once the menu button exists.
        const auto orb = m_probe.waitFor(QStringLiteral("Quillory"), QString(), QStringLiteral("Quillory orb"), 20000);
        QVERIFY2(orb, qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
        shoot(QStringLiteral("orb"), orb->screenRect);

        // Select everything in mousepad and press the hotkey.
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *editorWindow}));
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY2_WITH_TIMEOUT(productPrinted(QStringLiteral("quillory-trace menu-with-selection")),
                                  qPrintable(m_productOutput), 20000);

        shoot(QStringLiteral("menu"));

        // Writing, then Polish in the tool picker, then run it.
        QVERIFY(clickButton(QStringLiteral("Writing")));
        QVERIFY(clickButton(QStringLiteral("Proofread")));
        QVERIFY(clickButton(QStringLiteral("Polish")));
        // The picker now reads Polish too; the run button comes after it.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_probe.findAll(QStringLiteral("Quillory"), QStringLiteral("push button"), QStringLiteral("Polish")).size(),
            2, 10000);
        QVERIFY(clickButton(QStringLiteral("Polish"), true));

        // The preview arrives; the difference view marks the changed words.
        QVERIFY2(m_probe.waitForText(QStringLiteral("Quillory"), kPolished, 20000),
                 qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
        const auto differences = m_probe.waitUntilSettled(QStringLiteral("Quillory"), QStringLiteral("check box"),
                                                          QStringLiteral("Differences"));
        QVERIFY2(differences, qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
        QVERIFY(clickAt(differences->screenRect.center()));
        // Both sides of the comparison: the original words and the revised ones.
        QVERIFY(m_probe.waitForText(QStringLiteral("Quillory"), QStringLiteral("tomorow")));
        QVERIFY(m_probe.waitForText(QStringLiteral("Quillory"), QStringLiteral("tomorrow.")));
        QCOMPARE(m_llm.requests.size(), 1);
        shoot(QStringLiteral("writing-preview"));

        // Replace writes the result into mousepad.
        QVERIFY(clickButton(QStringLiteral("Replace")));
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.editableText(QStringLiteral("mousepad")).value_or(QString()), kPolished,
                                  15000);
    }

    // Keys typed into the palette stay in Quillory: the document keeps its text, the palette
    // shows what was typed, and Enter opens the command, after which the keyboard is back in
    // the document.
    void typingInThePaletteLeavesTheDocumentAlone()
    {
        if (m_product.state() != QProcess::Running)
            QSKIP("the product is not running");
        const auto editorWindow = waitForWindow(QStringLiteral("minutes.txt"));
        QVERIFY(editorWindow);
        const QString document = m_probe.editableText(QStringLiteral("mousepad")).value_or(QString());
        QVERIFY(!document.isEmpty());

        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *editorWindow}));
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QVERIFY(clickButton(QStringLiteral("Ask Quillory")));
        QVERIFY(m_probe.waitUntilSettled(QStringLiteral("Quillory"), QStringLiteral("text"), QStringLiteral("Command")));
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("60"), QStringLiteral("/pol")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.editableText(QStringLiteral("Quillory")).value_or(QString()),
                                  QStringLiteral("/pol"), 10000);
        QVERIFY2(m_probe.waitUntilSettled(QStringLiteral("Quillory"), QStringLiteral("push button"),
                                          QStringLiteral("Polish")),
                 qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
        shoot(QStringLiteral("palette"));
        QCOMPARE(m_probe.editableText(QStringLiteral("mousepad")).value_or(QString()), document);

        // Enter opens Polish; the keyboard goes back to the document.
        QVERIFY(pressKeys(QStringLiteral("Return")));
        QVERIFY(m_probe.waitUntilSettled(QStringLiteral("Quillory"), QStringLiteral("push button"),
                                         QStringLiteral("Polish")));
        QString active;
        QTRY_VERIFY_WITH_TIMEOUT(runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, &active)
                                     && active.trimmed() == *editorWindow,
                                 10000);
        QCOMPARE(m_probe.editableText(QStringLiteral("mousepad")).value_or(QString()), document);
    }

    // Back to the menu, into settings, and the theme switched to dark and back.
    void settingsSwitchTheTheme()
    {
        if (m_product.state() != QProcess::Running)
            QSKIP("the product is not running");
        QVERIFY(clickButton(QStringLiteral("Back")));
        QVERIFY(clickButton(QStringLiteral("Settings")));
        QVERIFY(clickButton(QStringLiteral("Light")));
        shoot(QStringLiteral("settings-light"));
        QVERIFY(clickButton(QStringLiteral("Dark")));
        shoot(QStringLiteral("settings-dark"));
        // The choice is stored for the next start.
        QTRY_VERIFY_WITH_TIMEOUT(settingsFileContains(QStringLiteral("dark")), 5000);
        QVERIFY(clickButton(QStringLiteral("System")));
    }
};

QTEST_MAIN(EndToEndTests)
#include "end_to_end_tests.moc"
