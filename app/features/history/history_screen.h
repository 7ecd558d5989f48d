#pragma once

#include "core/state/state.h"
#include "widgets/lista_dipinta.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace haccp {

class DateFieldTile;
class RotellaAttesa;
class StateScope;
class TastiInAttesa;

// ---- the register's rules, without a window ----

// Rows shown per section at most.
inline constexpr int kRigheStorico = 100;

// " • " and the trimmed operator's name; empty when there is none.
[[nodiscard]] QString chiStorico(const QJsonObject &row);
// A temperature limit of a record sheet: the value read as a number (a decimal comma is not read),
// "—" when absent, unreadable or 999 and beyond either way.
[[nodiscard]] QString limiteStorico(const QJsonValue &value);
// A record's "id" as an integer, from a number or its text; none for anything else.
[[nodiscard]] std::optional<qint64> idStorico(const QJsonValue &value);
// "haccp_" + type + "_" + from + "_" + to + ".csv", the dates as yyyyMMdd.
[[nodiscard]] QString nomeCsvStorico(const QString &type, const QDate &from, const QDate &to);
// The lines telling what changed from one checklist version's items to the next one's:
// "• label: non fatta → fatta" or "fatta → non fatta", positions compared up to the shorter list.
[[nodiscard]] QStringList differenzeChecklist(const QJsonArray &prima, const QJsonArray &dopo);

// One section of the register: its heading, its records (the first hundred) and their rows.
struct SezioneStorico {
    enum class Tipo { Pulizie, Temperature, Scadenze };
    Tipo tipo;
    QString titolo;
    QList<QJsonObject> record;
    QList<RigaLista> righe;
};
// The sections of a report answer, in the order checklists, temperatures, products; none for
// empty or missing arrays.
[[nodiscard]] QList<SezioneStorico> sezioniStorico(const QJsonObject &answer);

// "/history": the register of what was recorded in a period, with its record sheets, corrections,
// version histories and the CSV export.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the page of a product's detail from the QR lookup's answer.
    using PaginaLotto = std::function<QWidget *(const QJsonObject &risposta)>;

    explicit HistoryScreen(QWidget *parent = nullptr);

    [[nodiscard]] QString type() const { return m_type; }
    [[nodiscard]] QDateTime from() const { return m_from; }
    [[nodiscard]] std::optional<QDateTime> to() const { return m_to; }
    [[nodiscard]] bool isLoading() const { return m_report.isLoading(); }
    [[nodiscard]] bool isExporting() const { return m_exporting; }
    [[nodiscard]] const std::optional<QJsonObject> &result() const { return m_report.data(); }
    // The report's loader: what `query` fills (a benchmark gives it its own source).
    [[nodiscard]] Loader<QJsonObject> &report() { return m_report; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_errore; }
    void setType(const QString &type);
    void setFrom(const QDate &day);
    void setTo(const QDate &day);
    // Until the lot detail page is wired in, product rows look the product up and stop there.
    void setPaginaLotto(PaginaLotto pagina) { m_paginaLotto = std::move(pagina); }

    // Asks for the report of the form as it stands; an answer to an earlier ask is dropped.
    void query();
    QCoro::Task<> esporta();
    // `lista`'s row `riga`, which asked, shows that it is opening.
    QCoro::Task<> openProduct(QString token, QPointer<ListaDipinta> lista = {}, int riga = -1);
    void openTemperature(const QJsonObject &reading);
    void openChecklist(const QJsonObject &checklist);
    void showFullImage(const QString &address, const QString &title);
    QCoro::Task<> rettificaTemperatura(QJsonObject reading);
    QCoro::Task<> rettificaChecklist(QJsonObject checklist);
    QCoro::Task<std::optional<QList<QJsonObject>>> versioniDi(qint64 id, bool checklist, const TastiInAttesa &tasti);
    // `bottone`, the control that asked, is busy until the sheet shows.
    QCoro::Task<> mostraStoria(qint64 id, QPointer<QWidget> bottone = {});
    QCoro::Task<> mostraStoriaChecklist(qint64 id, QPointer<QWidget> bottone = {});

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void render();
    void renderForm();
    void abilita(QPushButton *button, bool enabled);
    void renderResult();
    [[nodiscard]] QDateTime adesso() const;
    [[nodiscard]] QDate fineEffettiva() const;
    [[nodiscard]] bool manager() const;
    [[nodiscard]] QString fotoUrl(const QString &url) const;
    QWidget *riquadroRettifica(const QJsonObject &record, const QString &titolo, const QString &bottone, bool checklist);
    void attivata(const SezioneStorico &sezione, ListaDipinta *lista, int index);

    QPointer<StateScope> m_scope;
    QString m_type = QStringLiteral("all");
    QDateTime m_from;
    std::optional<QDateTime> m_to;
    Loader<QJsonObject> m_report;
    std::optional<QString> m_errore;
    bool m_exporting = false;
    bool m_primaRicerca = false;
    PaginaLotto m_paginaLotto;
    QList<SezioneStorico> m_sezioni;

    QScrollArea *m_scroll;
    DateFieldTile *m_da = nullptr;
    DateFieldTile *m_a = nullptr;
    QComboBox *m_tipo;
    QPushButton *m_cerca;
    QPushButton *m_csv;
    QPointer<QPushButton> m_fuocoDa;
    RotellaAttesa *m_csvRotella;
    QWidget *m_risultato;
    QVBoxLayout *m_risultatoLayout;
};

} // namespace haccp
