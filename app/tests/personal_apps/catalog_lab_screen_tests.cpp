// The catalog lab on screen, against the real backend service: reached from the settings
// tile; the list filtered by category; a tool edited, saved, exported for the catalogue
// files and reset to them; and the gate, where a wrong code is refused and the code is
// typed masked and never written anywhere.

#include "panel_driver.h"
#include "support/reference_backend.h"

#include "features/connectivity/connectivity_controller.h"
#include "features/connectivity/connectivity_provider.h"
#include "http_client.h"

#include "core/core_providers.h"
#include "shell/secret_field.h"
#include "support/keyboard_host.h"
#include "support/screen_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtQuickTest/quicktest.h>

using namespace quillory;
using quillory::testing::PanelDriver;
using quillory::testing::ReferenceBackend;
using quillory::testing::ScreenFixture;

namespace {

const QString labCode = QStringLiteral("lab-code-7f3c9e");

// Every message the application logs while a test runs.
QStringList *logged = nullptr;
QtMessageHandler previousHandler = nullptr;
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (logged)
        logged->append(message);
    previousHandler(type, context, message);
}

// The floating window over the real backend, in the settings panel.
struct Bench {
    explicit Bench(ReferenceBackend &backend, std::shared_ptr<WindowsHost> host = nullptr) : f(QSize(420, 900))
    {
        backend.serve(f);
        if (host)
            f.app->registry().overrideWithValue<WindowsHost>(windowsHostProvider, host);
        loaded = f.load(QStringLiteral("FloatingAssistant")) != nullptr;
        f.shell().openSettings();
        auto &connectivity = f.app->registry().read(connectivityControllerProvider);
        loaded = loaded && QTest::qWaitFor([&] { return connectivity.state().backendStatus.has_value(); }, 10000);
    }

    QString notice() { return ui.text(QStringLiteral("lab-notice")); }

    ScreenFixture f;
    PanelDriver ui{f};
    bool loaded = false;
};

} // namespace

class CatalogLabScreenTests : public QObject {
    Q_OBJECT

    ReferenceBackend m_open;
    ReferenceBackend m_locked;
    ReferenceBackend m_off;

private slots:
    void initTestCase()
    {
        QVERIFY(m_open.start({{QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true")}}));
        QVERIFY(m_locked.start({{QStringLiteral("DEV_CATALOG_LAB"), QStringLiteral("true")},
                                {QStringLiteral("DEV_CATALOG_LAB_CODE"), labCode}}));
        QVERIFY(m_off.start());
    }

    // Settings → Catalog lab; filter to email; edit a tool, save, copy the export, reset.
    void editSaveExportReset()
    {
        Bench b(m_open);
        QVERIFY(b.loaded);
        QVERIFY(b.ui.tap(QStringLiteral("settings-catalog-lab")));
        QTRY_VERIFY(b.f.find(QStringLiteral("catalog-lab")));
        QTRY_VERIFY_WITH_TIMEOUT(b.f.find(QStringLiteral("lab-tool-proofread")), 10000);
        QCOMPARE(b.ui.text(QStringLiteral("overlay-subtitle")),
                 QStringLiteral("Fine-tune built-ins before shipping. Not for end users."));
        QCOMPARE(b.ui.item(QStringLiteral("lab-category"))->property("currentText").toString(), QStringLiteral("All"));

        b.ui.choose(QStringLiteral("lab-category"), QStringLiteral("email"));
        QTRY_VERIFY(!b.f.find(QStringLiteral("lab-tool-proofread")));
        QTRY_VERIFY(b.f.find(QStringLiteral("lab-tool-email_reply")));
        QCOMPARE(b.ui.item(QStringLiteral("lab-category"))->property("currentText").toString(),
                 QStringLiteral("email"));

        QVERIFY(b.ui.tap(QStringLiteral("lab-tool-email_reply")));
        QTRY_VERIFY(b.f.find(QStringLiteral("lab-editor")));
        const QString original = b.ui.text(QStringLiteral("lab-system-instruction"));
        QVERIFY(!original.isEmpty());
        b.ui.typeInto(QStringLiteral("lab-system-instruction"), QStringLiteral("Reply briefly and kindly."));
        b.ui.typeInto(QStringLiteral("lab-temperature"), QStringLiteral("0.4"));
        QVERIFY(b.ui.tap(QStringLiteral("lab-save")));
        QTRY_COMPARE_WITH_TIMEOUT(
            b.notice(), QStringLiteral("Saved to the local registry. Export before shipping, then turn the lab off."),
            10000);

        // The backend holds the edit.
        HttpClient http;
        const QJsonObject stored =
            http.send("GET", m_open.process.url(QStringLiteral("/api/v1/dev/catalog/email_reply")), {}, {}).object();
        QCOMPARE(stored.value(QStringLiteral("system_instruction")).toString(),
                 QStringLiteral("Reply briefly and kindly."));
        QCOMPARE(stored.value(QStringLiteral("llm")).toObject().value(QStringLiteral("temperature")).toDouble(), 0.4);

        // The export is the catalogue files' records, keyed by file name, with the edit.
        QVERIFY(b.ui.tap(QStringLiteral("lab-copy-export")));
        QTRY_COMPARE_WITH_TIMEOUT(
            b.notice(),
            QStringLiteral("Export copied to the clipboard. Paste into the catalog source before shipping."), 10000);
        const QJsonObject exported = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8()).object();
        QCOMPARE(exported.keys(), (QStringList{"catalogue/prompts.json", "catalogue/tools.json"}));
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Reply briefly and kindly.")));
        QCOMPARE(b.ui.text(QStringLiteral("lab-export-text")), QGuiApplication::clipboard()->text());

        // Reset to code brings back the catalogue's text.
        QVERIFY(b.ui.tap(QStringLiteral("lab-reset")));
        QTRY_COMPARE_WITH_TIMEOUT(b.notice(), QStringLiteral("Restored from the Python catalog."), 10000);
        QCOMPARE(b.ui.text(QStringLiteral("lab-system-instruction")), original);
        QVERIFY(!b.f.find(QStringLiteral("lab-export-text")));

        QVERIFY(b.ui.tap(QStringLiteral("lab-back-to-list")));
        QTRY_VERIFY(b.f.find(QStringLiteral("lab-list")));
        QVERIFY(b.ui.tap(QStringLiteral("overlay-back")));
        QTRY_VERIFY(b.f.shell().state().mode == FloatingUiMode::settings);
    }

    // The gate: the code is typed masked; a wrong one is refused and the gate stays; the
    // right one opens the list. The code appears in no log of the application or the service.
    void gateRefusesAWrongCode()
    {
        QStringList messages;
        logged = &messages;
        previousHandler = qInstallMessageHandler(keepMessage);
        {
            auto host = std::make_shared<quillory::testing::KeyboardHost>();
            Bench b(m_locked, host);
            QVERIFY(b.loaded);
            b.f.shell().openCatalogLab();
            QTRY_VERIFY(b.f.find(QStringLiteral("lab-gate")));
            QCOMPARE(b.ui.item(QStringLiteral("lab-code"))->property("echoMode").toInt(), 2); // TextInput.Password
            // Pressed, the code field takes the keyboard; over accessibility it shows bullets only.
            b.f.click(b.ui.item(QStringLiteral("lab-code")));
            QTRY_VERIFY(host->hasKeyboard);
            QVERIFY(SecretField::isProtected(b.ui.item(QStringLiteral("lab-code"))));

            b.ui.typeInto(QStringLiteral("lab-code"), QStringLiteral("guess"));
            QVERIFY(b.ui.tap(QStringLiteral("lab-unlock")));
            QTRY_COMPARE_WITH_TIMEOUT(b.notice(), QStringLiteral("The catalog lab code is not correct."), 10000);
            QVERIFY(b.f.find(QStringLiteral("lab-gate")));
            QVERIFY(!b.f.find(QStringLiteral("lab-list")));

            b.ui.typeInto(QStringLiteral("lab-code"), labCode);
            QVERIFY(b.ui.tap(QStringLiteral("lab-unlock")));
            QTRY_VERIFY_WITH_TIMEOUT(b.f.find(QStringLiteral("lab-tool-proofread")), 10000);
            QVERIFY(!b.f.find(QStringLiteral("lab-gate")));
            // Later requests carry the code too.
            QVERIFY(b.ui.tap(QStringLiteral("lab-tool-proofread")));
            QTRY_VERIFY_WITH_TIMEOUT(b.f.find(QStringLiteral("lab-editor")), 10000);
            QVERIFY(b.notice().isEmpty() || b.notice() == u"(not shown)");
        }
        qInstallMessageHandler(previousHandler);
        logged = nullptr;
        for (const QString &message : messages)
            QVERIFY2(!message.contains(labCode), qPrintable(message));
        m_locked.process.stop();
        QVERIFY(!m_locked.process.output().contains(labCode));
    }

    // With the lab off the panel says how to turn it on, and nothing else.
    void labOff()
    {
        Bench b(m_off);
        QVERIFY(b.loaded);
        QVERIFY(!b.f.find(QStringLiteral("settings-catalog-lab")));
        b.f.shell().openCatalogLab();
        QTRY_VERIFY(b.f.find(QStringLiteral("lab-off")));
        QCOMPARE(
            b.ui.text(QStringLiteral("lab-off")),
            QStringLiteral("Catalog lab is off. Set DEV_CATALOG_LAB=true in backend/.env and restart the backend."));
        QCOMPARE(b.ui.text(QStringLiteral("overlay-subtitle")), QStringLiteral("Developer only"));
        QVERIFY(!b.f.find(QStringLiteral("lab-gate")));
        QVERIFY(!b.f.find(QStringLiteral("lab-list")));
        QVERIFY(!b.f.find(QStringLiteral("lab-notice")));
    }
};

QTEST_MAIN(CatalogLabScreenTests)
#include "catalog_lab_screen_tests.moc"
