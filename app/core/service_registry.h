#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory {

class ServiceRegistry;

// A named registry entry: how to create its service and how to dispose it at teardown.
// Entries are constants; the registry holds the instances.
template<typename T> struct Provider {
    std::string name;
    std::function<std::shared_ptr<T>(ServiceRegistry &)> create;
    std::function<void(T &)> dispose = {};
};

// The application module's one place for shared services. Entries are created lazily on
// first read, may be overridden at start-up and in tests, may watch other entries (and are
// then rebuilt after those are invalidated), and are disposed in reverse creation order.
//
// Code asks the registry at the moment it needs a service; nothing caches another entry.
class ServiceRegistry : public QObject {
    Q_OBJECT
public:
    explicit ServiceRegistry(QObject *parent = nullptr);
    ~ServiceRegistry() override;

    template<typename T> T &read(const Provider<T> &provider) { return *readShared(provider); }

    template<typename T> std::shared_ptr<T> readShared(const Provider<T> &provider)
    {
        if (auto it = m_entries.find(provider.name); it != m_entries.end()) {
            noteDependency(provider.name);
            return std::static_pointer_cast<T>(it->second.instance);
        }
        auto factory = provider.create;
        auto dispose = provider.dispose;
        if (auto o = m_overrides.find(provider.name); o != m_overrides.end()) {
            factory = [f = o->second.create](ServiceRegistry &r) { return std::static_pointer_cast<T>(f(r)); };
            dispose = o->second.dispose ? std::function<void(T &)>([d = o->second.dispose](T &t) { d(&t); })
                                        : std::function<void(T &)>();
        }
        std::shared_ptr<T> instance = createEntry<T>(provider.name, factory);
        Entry entry;
        entry.instance = instance;
        if (dispose)
            entry.dispose = [dispose](void *p) { dispose(*static_cast<T *>(p)); };
        entry.order = m_nextOrder++;
        m_entries.emplace(provider.name, std::move(entry));
        noteDependency(provider.name);
        return instance;
    }

    // True once the entry has been created (and not invalidated since).
    template<typename T> bool exists(const Provider<T> &provider) const { return m_entries.count(provider.name) > 0; }

    // Replaces how an entry is created. Takes effect for the next creation: call it before
    // the first read, or invalidate the entry afterwards.
    template<typename T>
    void overrideWith(const Provider<T> &provider, std::function<std::shared_ptr<T>(ServiceRegistry &)> create,
                      std::function<void(T &)> dispose = {})
    {
        Override o;
        o.create = [create](ServiceRegistry &r) -> std::shared_ptr<void> { return create(r); };
        if (dispose)
            o.dispose = [dispose](void *p) { dispose(*static_cast<T *>(p)); };
        m_overrides[provider.name] = std::move(o);
    }

    // Overrides an entry with a ready instance (disposed with the registry only if `dispose`).
    template<typename T>
    void overrideWithValue(const Provider<T> &provider, std::shared_ptr<T> instance,
                           std::function<void(T &)> dispose = {})
    {
        overrideWith<T>(
            provider, [instance](ServiceRegistry &) { return instance; }, std::move(dispose));
    }

    // Disposes the entry and, first, every entry that watched it; all are created anew on
    // their next read.
    void invalidate(const std::string &name);
    template<typename T> void invalidate(const Provider<T> &provider) { invalidate(provider.name); }

    // Disposes every entry in reverse creation order. Reads afterwards create entries anew.
    void disposeAll();

signals:
    // An entry was disposed by invalidate(); watchers read it again when they need it.
    void invalidated(const QString &name);

private:
    struct Entry {
        std::shared_ptr<void> instance;
        std::function<void(void *)> dispose;
        int order = 0;
    };
    struct Override {
        std::function<std::shared_ptr<void>(ServiceRegistry &)> create;
        std::function<void(void *)> dispose;
    };

    template<typename T>
    std::shared_ptr<T> createEntry(const std::string &name,
                                   const std::function<std::shared_ptr<T>(ServiceRegistry &)> &factory)
    {
        beginCreating(name);
        std::shared_ptr<T> instance;
        try {
            instance = factory(*this);
        } catch (...) {
            endCreating();
            throw;
        }
        endCreating();
        if (!instance)
            throw std::logic_error("registry entry " + name + " created nothing");
        return instance;
    }

    void beginCreating(const std::string &name);
    void endCreating();
    void noteDependency(const std::string &name);
    void disposeEntry(const std::string &name);

    std::map<std::string, Entry> m_entries;
    std::map<std::string, Override> m_overrides;
    // entry name -> the entries whose creation read it
    std::map<std::string, std::vector<std::string>> m_dependents;
    std::vector<std::string> m_creating;
    int m_nextOrder = 0;
};

} // namespace quillory
