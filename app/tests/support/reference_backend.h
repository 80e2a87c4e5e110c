#pragma once

// The real backend service for screen tests: quillory-backend on a loopback port with its own
// data folder, its language model a stand-in server on loopback that answers every request
// with the text the test sets. A screen fixture's backend client is pointed at it.

#include "backend_process.h"
#include "fake_llm_server.h"

#include "support/screen_fixture.h"

#include <QHash>

namespace quillory::testing {

class ReferenceBackend {
public:
    // `env`: further settings of the service (DEV_CATALOG_LAB, DEV_CATALOG_LAB_CODE, …).
    bool start(const QHash<QString, QString> &env = {})
    {
        if (!llm.listen())
            return false;
        llm.answerText(QStringLiteral("Done."));
        process.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), llm.baseUrl());
        process.setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QStringLiteral("test-key"));
        process.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("fake-model"));
        for (auto it = env.constBegin(); it != env.constEnd(); ++it)
            process.setEnv(it.key(), it.value());
        if (!process.start()) {
            qWarning("The backend did not start:\n%s", qPrintable(process.output()));
            return false;
        }
        return true;
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(process.port()); }

    // Points the fixture's backend client at this service (before anything reads it).
    void serve(ScreenFixture &f) const
    {
        const QString url = baseUrl();
        f.app->registry().overrideWith<AppConfig>(appConfigProvider, [url](ServiceRegistry &) {
            return std::make_shared<AppConfig>(AppConfig{url, QStringLiteral("quillory-desktop")});
        });
    }

    FakeLlmServer llm;
    BackendProcess process;
};

} // namespace quillory::testing
