/*
 * Keeps track of which entries are being created, who read whom, and in what order instances must
 * go. The header's readShared drives the creation helpers; invalidate follows the recorded
 * readers, while disposeAll goes by creation number.
 */
#include "core/service_registry.h"

#include <algorithm>

namespace quillory {

ServiceRegistry::ServiceRegistry(QObject *parent) : QObject(parent)
{
}

ServiceRegistry::~ServiceRegistry()
{
    disposeAll();
}

void ServiceRegistry::beginCreating(const std::string &name)
{
    // If a reads b and b reads a, the stack is [a, b] when a comes up again, and this throws
    // instead of recursing forever.
    if (std::find(m_creating.begin(), m_creating.end(), name) != m_creating.end())
        throw std::logic_error("registry entry " + name + " depends on itself");
    m_creating.push_back(name);
}

void ServiceRegistry::endCreating()
{
    m_creating.pop_back();
}

void ServiceRegistry::noteDependency(const std::string &name)
{
    // A new entry has already left the stack here, so the top is its reader: when b's factory
    // reads a, b is listed under a. Reads outside a factory record nothing.
    if (m_creating.empty() || m_creating.back() == name)
        return;
    auto &dependents = m_dependents[name];
    const std::string &reader = m_creating.back();
    if (std::find(dependents.begin(), dependents.end(), reader) == dependents.end())
        dependents.push_back(reader);
}

void ServiceRegistry::disposeEntry(const std::string &name)
{
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    Entry entry = std::move(it->second);
    // Erased before its dispose function runs, so that function cannot find the entry half
    // disposed.
    m_entries.erase(it);
    if (entry.dispose)
        entry.dispose(entry.instance.get());
}

void ServiceRegistry::invalidate(const std::string &name)
{
    // Also ends the recursion for a dependent already disposed through another path.
    if (!m_entries.count(name))
        return;
    // Dependents were created after what they read, so they go first.
    auto dependents = std::exchange(m_dependents[name], {});
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it)
        invalidate(*it);
    disposeEntry(name);
    emit invalidated(QString::fromStdString(name));
}

void ServiceRegistry::disposeAll()
{
    std::vector<std::pair<int, std::string>> order;
    for (const auto &[name, entry] : m_entries)
        order.emplace_back(entry.order, name);
    // Numbers are given after the factory returns, so an entry read during creation has the lower
    // one and outlives its reader.
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[_, name] : order)
        disposeEntry(name);
    m_dependents.clear();
}

} // namespace quillory
