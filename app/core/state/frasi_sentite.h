#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <list>
#include <optional>

namespace haccp {

// The sentences the backend has synthesised in this run, so each is fetched once. Bounded to the
// sentences last used: the client stays open for days, and read-backs carry names and dates.
class FrasiSentite {
public:
    static constexpr int kMassimo = 100;

    [[nodiscard]] std::optional<QByteArray> cerca(const QString &frase);
    void tieni(const QString &frase, QByteArray audio);
    [[nodiscard]] int size() const { return static_cast<int>(m_audio.size()); }

private:
    // Most recently used first.
    std::list<QString> m_ordine;
    QHash<QString, std::pair<QByteArray, std::list<QString>::iterator>> m_audio;
};

} // namespace haccp
