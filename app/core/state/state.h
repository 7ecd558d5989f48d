#pragma once

#include "core/errors.h"
#include "core/utils/async.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcorosignal.h>
#include <qcorotask.h>

namespace haccp {

// An observable value: watchers connect to `changed`, with their own object as context.
class StateHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

template<typename T>
class StateValue : public StateHolder {
public:
    explicit StateValue(T initial = {}, QObject *parent = nullptr) : StateHolder(parent), m_value(std::move(initial)) {}
    [[nodiscard]] const T &value() const { return m_value; }
    // Notifies only when the value really changes.
    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};

// A counter whose value means nothing; each bump notifies its watchers once.
class Counter : public StateValue<int> {
public:
    using StateValue<int>::StateValue;
    void bump() { set(value() + 1); }
};

// Asynchronous value: loading, data or error. Keeps the last data while it reloads, and drops the
// answer of a load that a newer one superseded.
template<typename T>
class Loader : public StateHolder {
public:
    using Fetch = std::function<QCoro::Task<T>()>;

    explicit Loader(Fetch fetch = {}, QObject *parent = nullptr) : StateHolder(parent), m_fetch(std::move(fetch)) {}

    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool hasData() const { return m_data.has_value(); }
    [[nodiscard]] const std::optional<T> &data() const { return m_data; }
    [[nodiscard]] bool hasError() const { return m_error != nullptr; }
    [[nodiscard]] std::exception_ptr error() const { return m_error; }
    [[nodiscard]] int generation() const { return m_generation; }

    // Starts a load; an earlier one still running is forgotten.
    void reload()
    {
        const int generation = ++m_generation;
        m_loading = true;
        emit changed();
        run(generation);
    }

    // Starts the first load; a loader already asked for (or reset) is left as it is.
    void loadOnce()
    {
        if (m_generation == 0)
            reload();
    }

    // Starts a load and completes when this load (or a newer one) has settled, or when the
    // loader is destroyed first (its owner went meanwhile).
    QCoro::Task<> reloadAndWait()
    {
        reload();
        QPointer<Loader> self(this);
        Waker waker;
        waker.on(this, &StateHolder::changed);
        while (self && m_loading)
            co_await waker.next();
    }

    // Drops what is held and every load in flight.
    void reset()
    {
        ++m_generation;
        m_loading = false;
        m_data.reset();
        m_error = nullptr;
        emit changed();
    }

private:
    QCoro::Task<> run(int generation)
    {
        QPointer<Loader> self(this);
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            if (!m_fetch)
                throw AppError(QStringLiteral("nessuna sorgente di dati"));
            value = co_await m_fetch();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || generation != m_generation)
            co_return;
        m_loading = false;
        if (failure) {
            m_error = failure;
        } else {
            m_data = std::move(value);
            m_error = nullptr;
        }
        emit changed();
    }

    Fetch m_fetch;
    std::optional<T> m_data;
    std::exception_ptr m_error;
    bool m_loading = false;
    int m_generation = 0;
};

} // namespace haccp
