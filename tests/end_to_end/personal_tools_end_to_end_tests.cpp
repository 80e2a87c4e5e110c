// A personal tool made and used as a person would, on a private X desktop: text selected in
// mousepad, the hotkey, "My tools", a new tool written in the four-step editor, the tool run
// on the selection and its result inserted in place of it; then the catalog lab from the
// settings. The host program runs with its module, the backend service with a stand-in
// language model on loopback.

#include "backend_process.h"
#include "desktop_probe.h"
#include "fake_llm_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillory::testing;

namespace {

const QString kApp = QStringLiteral("Quillory");
const QString kOriginal = QStringLiteral("their going to the meeting tomorow");
const QString kCorrected = QStringLiteral("They are going to the meeting tomorrow.");
const QString kToolName = QStringLiteral("Fix grammar");
// Longer than the double-click interval of the desktop.
constexpr qint64 kClickGapMs = 600;

} // namespace

class PersonalToolsEndToEndTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeLlmServer m_llm;
    std::unique_ptr<BackendProcess> m_backend;
    QProcess m_editor;
    QProcess m_product;
    QString m_productOutput;
    DesktopProbe m_probe;
    QElapsedTimer m_lastClick;
    QPoint m_lastPoint;

    bool productPrinted(const QString &line)
    {
        m_productOutput += QString::fromUtf8(m_product.readAllStandardError());
        return m_productOutput.contains(line);
    }

    QString productTree() const { return m_probe.dump(kApp).join(u'\n'); }

    // Clicks the product's control of that role and name once it has stopped moving, never so
    // soon after the last click that the two would make a double click.
    bool click(const QString &name, const QString &role = QStringLiteral("push button"), bool last = false)
    {
        const auto control = m_probe.waitUntilSettled(kApp, role, name, 15000, last);
        if (!control) {
            qWarning("No %s \"%s\" in:\n%s", qPrintable(role), qPrintable(name), qPrintable(productTree()));
            return false;
        }
        if (m_lastClick.isValid() && m_lastClick.elapsed() < kClickGapMs)
            QTest::qWait(int(kClickGapMs - m_lastClick.elapsed()));
        // xdotool's synchronous move waits for a motion that never comes when the pointer is
        // already there (Save takes Next's place): aim a little beside the last point.
        QPoint at = control->screenRect.center();
        if (at == m_lastPoint)
            at += QPoint(2, 1);
        const bool clicked = clickAt(at);
        m_lastClick.start();
        m_lastPoint = at;
        if (!clicked)
            qWarning("Could not click \"%s\" at %d,%d", qPrintable(name), at.x(), at.y());
        return clicked;
    }

    // Clicks a text field of the product (which then takes the keyboard) and types into it.
    bool typeInto(const QString &field, const QString &text)
    {
        if (!click(field, QStringLiteral("text")))
            return false;
        QTest::qWait(300); // the window takes the keyboard
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    // With QUILLORY_SCREENSHOT_DIR set (scripts/screenshots.sh), saves the product's window as
    // <name>.png there.
    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(600);
        const auto frame = m_probe.find(kApp, QStringLiteral("frame"), kApp);
        const QRect region = frame ? frame->screenRect.intersected(QRect(0, 0, 1920, 1080)) : QRect();
        if (region.isEmpty() || !saveScreen(QDir(dir).filePath(name + QStringLiteral(".png")), region))
            qWarning("Could not save the screenshot %s", qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        QVERIFY(m_llm.listen());
        m_llm.answerText(kCorrected);
        m_backend = std::make_unique<BackendProcess>();
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), m_llm.baseUrl());
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QStringLiteral("test-key"));
        m_backend->setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("fake-model"));
        m_backend->setEnv(QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true"));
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

    void createAToolAndInsertItsResult()
    {
        const QString file = m_dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kOriginal.toUtf8());
        }
        m_editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), file});
        const auto editorWindow = waitForWindow(QStringLiteral("notes.txt"));
        QVERIFY(editorWindow);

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
        QVERIFY2(m_probe.waitFor(kApp, QString(), QStringLiteral("Quillory orb"), 20000), qPrintable(productTree()));

        // Select the text in mousepad and press the hotkey: the menu opens on the selection.
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *editorWindow}));
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY2_WITH_TIMEOUT(productPrinted(QStringLiteral("quillory-trace menu-with-selection")),
                                  qPrintable(m_productOutput), 20000);

        // My tools → New tool: name it, write its instruction, let it insert, save.
        QVERIFY(click(QStringLiteral("My tools")));
        QVERIFY(click(QStringLiteral("New tool")));
        QVERIFY(typeInto(QStringLiteral("Name"), kToolName));
        QVERIFY(typeInto(QStringLiteral("Description"), QStringLiteral("Spelling and grammar")));
        shoot(QStringLiteral("personal-tools-wizard"));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(typeInto(QStringLiteral("System instruction"), QStringLiteral("Correct grammar and spelling.")));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(click(QStringLiteral("Insert"), QStringLiteral("check box")));
        QVERIFY(click(QStringLiteral("Next")));
        QVERIFY(click(QStringLiteral("Save")));

        // The list holds the new tool; its name opens the runner on the selection.
        QVERIFY2(m_probe.waitUntilSettled(kApp, QStringLiteral("push button"), kToolName), qPrintable(productTree()));
        shoot(QStringLiteral("personal-tools-list"));
        QVERIFY(click(kToolName));
        QVERIFY2(m_probe.waitForText(kApp, kOriginal), qPrintable(productTree()));
        QVERIFY(m_llm.requests.isEmpty());

        // Run it (the button carries the tool's name), then Insert.
        QVERIFY(click(kToolName));
        QVERIFY2(m_probe.waitForText(kApp, kCorrected, 20000), qPrintable(productTree()));
        QCOMPARE(m_llm.requests.size(), 1);
        QVERIFY(QJsonDocument(m_llm.requests.first()).toJson().contains("Correct grammar and spelling."));
        shoot(QStringLiteral("personal-tools-runner"));
        // Insert writes the result in place of the selection: natively, or, when the editor
        // cannot be written that way at that moment, by the paste the panel then asks to confirm.
        QVERIFY(click(QStringLiteral("Insert")));
        const auto document = [this] { return m_probe.editableText(QStringLiteral("mousepad")).value_or(QString()); };
        const auto confirm = [this] {
            return m_probe.find(kApp, QStringLiteral("push button"), QStringLiteral("Confirm paste"));
        };
        QVERIFY(QTest::qWaitFor([&] { return document() == kCorrected || confirm(); }, 15000));
        if (document() != kCorrected)
            QVERIFY(click(QStringLiteral("Confirm paste")));
        QTRY_COMPARE_WITH_TIMEOUT(document(), kCorrected, 15000);
    }

    // Back to the menu, Settings, then the catalog lab's list of built-in tools.
    void catalogLabFromTheSettings()
    {
        if (m_product.state() != QProcess::Running)
            QSKIP("the product is not running");
        QVERIFY(click(QStringLiteral("Back")));
        QVERIFY(m_probe.waitUntilSettled(kApp, QStringLiteral("push button"), QStringLiteral("New tool")));
        QVERIFY(click(QStringLiteral("Back")));
        QVERIFY(click(QStringLiteral("Settings")));
        QVERIFY(click(QStringLiteral("Catalog lab")));
        QVERIFY2(m_probe.waitUntilSettled(kApp, QStringLiteral("push button"), QStringLiteral("Proofread")),
                 qPrintable(productTree()));
        shoot(QStringLiteral("catalog-lab"));
        QVERIFY(click(QStringLiteral("Proofread")));
        QVERIFY2(m_probe.waitUntilSettled(kApp, QStringLiteral("text"), QStringLiteral("System instruction")),
                 qPrintable(productTree()));
        shoot(QStringLiteral("catalog-lab-editor"));
        QVERIFY(click(QStringLiteral("Back to list")));
    }
};

QTEST_MAIN(PersonalToolsEndToEndTests)
#include "personal_tools_end_to_end_tests.moc"
