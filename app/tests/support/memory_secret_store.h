#pragma once

// The operating system's secret store, kept in memory for tests: it may answer late or
// refuse, as a locked keyring does.

#include "core/api/backend_token.h"

#include <QCoroTimer>
#include <QHash>

#include <chrono>
#include <stdexcept>

namespace quillory::testing {

class MemorySecretStore : public SecretStore {
public:
    QHash<QString, QString> entries;
    QString refusal;
    std::chrono::milliseconds delay{0};
    int reads = 0;

    QCoro::Task<QString> read(QString key) override
    {
        ++reads;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (!refusal.isEmpty())
            throw std::runtime_error(refusal.toStdString());
        co_return entries.value(key);
    }
    QCoro::Task<> write(QString key, QString text) override
    {
        if (!refusal.isEmpty())
            throw std::runtime_error(refusal.toStdString());
        if (text.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, text);
        co_return;
    }
};

} // namespace quillory::testing
