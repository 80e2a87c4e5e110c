#pragma once

#include <QObject>

#include <utility>

namespace quillory {

// The signal half of a state holder (templates cannot declare signals).
class StateNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted after every replacement of the held state.
    void changed();
};

// Holds one immutable state value and replaces it whole on every change. Controllers derive
// from it and are the only writers of their state; views and tests watch `changed()`.
template<typename T> class StateHolder : public StateNotifier {
public:
    explicit StateHolder(T initial = T{}, QObject *parent = nullptr)
        : StateNotifier(parent), m_state(std::move(initial))
    {
    }

    const T &state() const { return m_state; }

protected:
    void setState(T next)
    {
        m_state = std::move(next);
        emit changed();
    }

private:
    T m_state;
};

// A shared plain value held in the registry (the device pixel ratio, the exit request).
// Setting the value it already has notifies nobody.
template<typename T> class MutableValue : public StateHolder<T> {
public:
    explicit MutableValue(T initial = T{}) : StateHolder<T>(std::move(initial)) { }

    const T &value() const { return this->state(); }
    void set(T next)
    {
        if (next == this->state())
            return;
        this->setState(std::move(next));
    }
};

} // namespace quillory
