// The write-back as a person meets it in the applications where a paste is the only way in:
// text selected in Chromium (a text area, its accessibility bridge off) and over two
// paragraphs in LibreOffice Writer, the hotkey, Writing → Polish against the stand-in model,
// Confirm paste. The document is read back through the application itself, the
// panel's message must say what really happened, the user's rich clipboard must be what it
// was (also after Quillory has ended), and the product must answer at once after the paste.

#include "product_session.h"
#include "program_group.h"
#include "user_clipboard.h"
#include "x11_clipboard.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

using namespace quillory::testing;

namespace {

const QString kApp = QStringLiteral("Quillory");
const QString kPolished = QStringLiteral("They are going to the meeting tomorrow.");

} // namespace

class WriteBackEndToEndTests : public QObject {
    Q_OBJECT

    ProductSession m_session;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    QProcess *launch(const QString &program, const QStringList &arguments, const QStringList &environment = {})
    {
        auto process = std::make_unique<QProcess>();
        startInOwnGroup(*process, program, arguments, environment);
        if (!process->waitForStarted(5000))
            return nullptr;
        m_programs.push_back(std::move(process));
        return m_programs.back().get();
    }
    bool setUserClipboard()
    {
        QProcess *owner = launch(QStringLiteral(QUILLORY_CLIPBOARD_KEEPER_PROGRAM), {});
        if (!owner)
            return false;
        serveUserClipboard(*owner);
        return QTest::qWaitFor([] { return clipboard("UTF8_STRING") == "the user's own words"; }, 5000);
    }
    static QByteArray clipboard(const QString &target)
    {
        QProcess p;
        p.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target});
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return "<unreadable>";
        return p.readAllStandardOutput();
    }
    static QString activeTitle()
    {
        QString title;
        runTool(QStringLiteral("xdotool"), {"getactivewindow", "getwindowname"}, &title);
        return title.trimmed();
    }
    void verifyUserClipboard()
    {
        for (const auto &item : userClipboard())
            QCOMPARE(clipboard(QString::fromStdString(item.target)),
                     QByteArray(reinterpret_cast<const char *>(item.data.data()), qsizetype(item.data.size())));
    }

    // The hotkey, Writing → Polish, the preview and Confirm paste; then
    // the panel's message, which must come at once.
    void polishAndReplace(const QString &expectedMessage)
    {
        QVERIFY(pressKeys(QStringLiteral("ctrl+alt+space")));
        QVERIFY2(m_session.printed(QStringLiteral("quillory-trace menu-with-selection")), qPrintable(m_session.output()));
        QVERIFY(m_session.clickButton(QStringLiteral("Writing")));
        // The tool picker shows the last tool used: Polish after the first case.
        QTest::qWait(500);
        if (m_session.probe().findAll(kApp, QStringLiteral("push button"), QStringLiteral("Polish")).size() < 2) {
            QVERIFY(m_session.clickButton(QStringLiteral("Proofread")));
            QVERIFY(m_session.clickButton(QStringLiteral("Polish")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_session.probe().findAll(kApp, QStringLiteral("push button"), QStringLiteral("Polish")).size(),
                                  2, 10000);
        QVERIFY(m_session.clickButton(QStringLiteral("Polish"), true));
        QVERIFY2(m_session.probe().waitForText(kApp, kPolished, 20000), qPrintable(m_session.dump()));
        // Neither window can be edited natively: the write-back is a paste the user confirms.
        QVERIFY2(m_session.clickButton(QStringLiteral("Confirm paste")), qPrintable(m_session.dump()));
        // The host marks how it wrote.
        QVERIFY2(m_session.printed(QStringLiteral("quillory-trace write-by-clipboard_paste"), 10000),
                 qPrintable(m_session.output()));
        QElapsedTimer answered;
        answered.start();
        QVERIFY2(m_session.probe().waitFor(kApp, QStringLiteral("label"), expectedMessage, 10000),
                 qPrintable(m_session.dump() + m_session.output()));
        // The product answers right after the paste: its panel is there to be read.
        answered.restart();
        QVERIFY(m_session.probe().find(kApp, QStringLiteral("push button"), QStringLiteral("Copy")));
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QString("the product took %1 ms").arg(answered.elapsed())));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the private desktop of scripts/desktop-session.sh");
        m_session.llm().answerText(kPolished);
        QString why;
        QVERIFY2(m_session.start(&why), qPrintable(why));
    }
    void cleanupTestCase()
    {
        m_session.stop();
        for (auto &p : m_programs)
            endGroup(*p);
    }

    void pasteIntoChromiumIsNotClaimedAsSeen()
    {
        QVERIFY(setUserClipboard());
        QStringList arguments{"--no-first-run", "--disable-background-networking", "--disable-component-update",
                              "--disable-sync", "--disable-gpu", "--password-store=basic",
                              "--user-data-dir=" + m_session.filePath("chromium"), "--window-size=900,600"};
        if (::geteuid() == 0)
            arguments << "--no-sandbox";
        arguments << QUrl::fromLocalFile(QStringLiteral(QUILLORY_CLIENT_APPS) + "/page.html").toString() + "#area";
        QProcess *browser = launch(QStringLiteral("chromium"), arguments);
        QVERIFY(browser);
        QTRY_VERIFY_WITH_TIMEOUT(activeTitle().startsWith("qc-area: alpha beta gamma"), 30000);
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        polishAndReplace(QStringLiteral("Pasted, not verified: check the document."));
        QTRY_VERIFY_WITH_TIMEOUT(activeTitle().startsWith("qc-area: " + kPolished), 5000);
        verifyUserClipboard();
        endGroup(*browser);
    }

    void pasteOverTwoParagraphsInWriterIsSeen()
    {
        QVERIFY(setUserClipboard());
        const QString file = m_session.filePath("minutes.txt");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("their going to the meeting\ntomorow we decide\n");
        }
        QProcess *writer = launch(
            QStringLiteral("soffice"),
            {"--writer", "--norestore", "--nologo", "--nodefault",
             "-env:UserInstallation=" + QUrl::fromLocalFile(m_session.filePath("libreoffice")).toString(), file},
            {"SAL_USE_VCLPLUGIN=gtk3"});
        QVERIFY(writer);
        QTRY_VERIFY_WITH_TIMEOUT(activeTitle().startsWith("minutes.txt - LibreOffice Writer"), 60000);
        QTest::qWait(1500);
        for (const char *key : {"ctrl+Home", "shift+Down", "shift+End"})
            QVERIFY(pressKeys(QString::fromLatin1(key)));
        polishAndReplace(QStringLiteral("Replaced in the document."));
        verifyUserClipboard();
        // Quillory holds the user's clipboard since the paste; it ends, and the clipboard stays.
        m_session.stop();
        verifyUserClipboard();

        // The document, through Writer's own copy: both paragraphs became the result.
        QTRY_VERIFY_WITH_TIMEOUT(activeTitle().startsWith("minutes.txt - LibreOffice Writer"), 5000);
        QVERIFY(pressKeys(QStringLiteral("ctrl+a")));
        QVERIFY(pressKeys(QStringLiteral("ctrl+c")));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(clipboard("UTF8_STRING")).trimmed(), kPolished, 5000);
        endGroup(*writer);
    }
};

QTEST_MAIN(WriteBackEndToEndTests)
#include "write_back_end_to_end_tests.moc"
