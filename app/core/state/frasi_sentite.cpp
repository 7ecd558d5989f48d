/*
 * Holds a bounded least-recently-used cache. The hash maps each sentence to its audio and to its
 * node in the recency list, so lookups and moves to the front cost constant time.
 */
#include "core/state/frasi_sentite.h"

namespace haccp {

std::optional<QByteArray> FrasiSentite::cerca(const QString &frase)
{
    const auto it = m_audio.find(frase);
    if (it == m_audio.end())
        return std::nullopt;
    // splice relinks the node without invalidating the iterator stored in the hash.
    m_ordine.splice(m_ordine.begin(), m_ordine, it->second);
    return it->first;
}

void FrasiSentite::tieni(const QString &frase, QByteArray audio)
{
    if (const auto it = m_audio.find(frase); it != m_audio.end()) {
        it->first = std::move(audio);
        m_ordine.splice(m_ordine.begin(), m_ordine, it->second);
        return;
    }
    m_ordine.push_front(frase);
    m_audio.insert(frase, {std::move(audio), m_ordine.begin()});
    // Evicts from the back, the least recently used, until at most kMassimo remain.
    while (m_audio.size() > kMassimo) {
        m_audio.remove(m_ordine.back());
        m_ordine.pop_back();
    }
}

} // namespace haccp
