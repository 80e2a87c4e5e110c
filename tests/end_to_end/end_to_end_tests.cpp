// The product as a person uses it, on a private X desktop: text selected in mousepad, the
// hotkey pressed, a writing tool chosen in the menu, the preview compared, and the result
// written back into mousepad. The host program runs with its module, the backend service
// with a stand-in language model on loopback.

#include "backend_process.h"
#include "desktop_probe.h"
#include "fake_llm_server.h"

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

    // Clicks the first showing push button of the product with this name.
    bool clickButton(const QString &name)
    {
        const auto button = m_probe.waitFor(QStringLiteral("Quillory"), QStringLiteral("push button"), name);
        if (!button) {
            qWarning("No button \"%s\" in:\n%s", qPrintable(name),
                     qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
            return false;
        }
        return clickAt(button->screenRect.center());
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
        env.insert(QStringLiteral("QUILLORY_BACKEND_URL"), QStringLiteral("http://127.0.0.1:%1").arg(m_backend->port()));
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
        QVERIFY2(m_probe.waitFor(QStringLiteral("Quillory"), QString(), QStringLiteral("Quillory orb"), 20000),
                 qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));

        // Select everything in mousepad and press the hotkey.
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *editorWindow}));
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QTRY_VERIFY2_WITH_TIMEOUT(productPrinted(QStringLiteral("quillory-trace menu-with-selection")),
                                  qPrintable(m_productOutput), 20000);

        // The menu recommends Polish for an editor; it opens the writing preview, which runs it.
        QVERIFY(clickButton(QStringLiteral("Polish")));
        QVERIFY(m_probe.waitFor(QStringLiteral("Quillory"), QString(), QStringLiteral("Writing")));
        QVERIFY(clickButton(QStringLiteral("Polish")));

        // The preview arrives; the difference view marks the changed words.
        const auto differences = m_probe.waitFor(QStringLiteral("Quillory"), QString(), QStringLiteral("Differences"), 20000);
        QVERIFY2(differences, qPrintable(m_probe.dump(QStringLiteral("Quillory")).join(u'\n')));
        QVERIFY(clickAt(differences->screenRect.center()));
        const auto revised = m_probe.waitFor(QStringLiteral("Quillory"), QString(), QStringLiteral("Revised text"));
        QVERIFY(revised);
        QVERIFY2(revised->text.contains(QStringLiteral("tomorrow")), qPrintable(revised->text));
        QCOMPARE(m_llm.requests.size(), 1);

        // Replace writes the result into mousepad.
        QVERIFY(clickButton(QStringLiteral("Replace")));
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.editableText(QStringLiteral("mousepad")).value_or(QString()), kPolished, 15000);
    }
};

QTEST_MAIN(EndToEndTests)
#include "end_to_end_tests.moc"
