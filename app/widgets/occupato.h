#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class QWidget;

namespace haccp {

// The busy state of a write's control, held for as long as the write runs:
//
//     if (occupato(m_salva))
//         co_return;
//     Occupato busy(m_salva, QStringLiteral("Salvataggio…"));
//     co_await api.save(...);
//
// The control is switched off at once (a second press or a double click sends nothing), keeping
// the keyboard focus near; a button may read a busy text meanwhile. The dialog that holds the
// control cannot be closed (title-bar button, Escape) until the write is over, so its outcome is
// always shown. Everything comes back when the guard goes, also when the write failed; a control
// deleted meanwhile is left alone.
class Occupato {
public:
    explicit Occupato(QWidget *control, const QString &testoOccupato = {});
    ~Occupato();
    Occupato(const Occupato &) = delete;
    Occupato &operator=(const Occupato &) = delete;
    Occupato(Occupato &&other) noexcept;
    Occupato &operator=(Occupato &&) = delete;

private:
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_dialog;
    QString m_testoPrima;
    bool m_cambiatoTesto = false;
};

// Whether a write started on `control` still runs.
[[nodiscard]] bool occupato(const QWidget *control);

// Whether a write runs inside `dialog` (a dialog refuses to close meanwhile).
[[nodiscard]] bool dialogoOccupato(const QWidget *dialog);

// The writes running on the rows of a painted list, by key (a record's id): a row's button is
// painted off while its key is held, and a second press finds it held.
//
//     auto turno = m_scritture.inizia(id);
//     if (!turno)
//         co_return;
//     co_await api.write(id);
class ScrittureInCorso : public QObject {
    Q_OBJECT
public:
    class Turno {
    public:
        Turno(ScrittureInCorso *owner, QString key) : m_owner(owner), m_key(std::move(key)) {}
        ~Turno();
        Turno(Turno &&other) noexcept : m_owner(other.m_owner), m_key(std::move(other.m_key)) { other.m_owner = nullptr; }
        Turno(const Turno &) = delete;
        Turno &operator=(const Turno &) = delete;
        Turno &operator=(Turno &&) = delete;

    private:
        QPointer<ScrittureInCorso> m_owner;
        QString m_key;
    };

    using QObject::QObject;
    // Holds `key`, or nothing when a write on it already runs.
    [[nodiscard]] std::optional<Turno> inizia(const QString &key);
    [[nodiscard]] bool inCorso(const QString &key) const { return m_keys.contains(key); }
    [[nodiscard]] bool vuoto() const { return m_keys.isEmpty(); }

signals:
    // A key was taken or given back: the list repaints its rows.
    void changed();

private:
    QSet<QString> m_keys;
};

} // namespace haccp
