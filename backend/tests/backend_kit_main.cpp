// The backend service with its language model stand-in, for tests that run outside this
// build (the Windows program under Wine reaches it over HTTP): starts the stand-in answering
// every request with the text given, then quillory-backend on a loopback port, prints
// "backend <url>" and serves until its standard input closes.
//   quillory_backend_kit <answer text>
#include "backend_process.h"
#include "fake_llm_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillory_backend_kit <answer text>\n");
        return 1;
    }
    FakeLlmServer llm;
    if (!llm.listen()) {
        std::fprintf(stderr, "the language model stand-in did not listen\n");
        return 1;
    }
    llm.answerText(QString::fromLocal8Bit(argv[1]));
    BackendProcess backend;
    backend.setEnv(QStringLiteral("QUILLORY_LLM_BASE_URL"), llm.baseUrl());
    backend.setEnv(QStringLiteral("QUILLORY_LLM_API_KEY"), QStringLiteral("test-key"));
    backend.setEnv(QStringLiteral("QUILLORY_LLM_MODEL"), QStringLiteral("fake-model"));
    if (!backend.start()) {
        std::fprintf(stderr, "the backend did not start:\n%s\n", qPrintable(backend.output()));
        return 1;
    }
    std::printf("backend http://127.0.0.1:%u\n", unsigned(backend.port()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    const int code = app.exec();
    backend.stop();
    return code;
}
