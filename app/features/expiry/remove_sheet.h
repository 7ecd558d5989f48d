#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace haccp {

class Clock;

// The reasons for taking something out of stock, in the order offered: code sent, label shown.
[[nodiscard]] const QList<QPair<QString, QString>> &motiviRimozione();

// The sheet that asks why something leaves stock. Its answer ("reason", "notes", "cascade",
// "create_nc") closes the sheet; "Annulla" or a dismissal closes it with nothing.
class RemoveSheet : public QWidget {
    Q_OBJECT
public:
    RemoveSheet(bool hasChildren, bool scaduto, QString titolo, QWidget *parent = nullptr);

    // The answer as it would be sent now; the reason is empty while none is chosen.
    [[nodiscard]] QJsonObject risposta() const;

private:
    void render();

    bool m_hasChildren;
    std::optional<QString> m_reason;
    QComboBox *m_motivo;
    QPlainTextEdit *m_note;
    QCheckBox *m_cascade = nullptr;
    QCheckBox *m_nc;
    QPushButton *m_conferma;
};

// Opens the removal sheet over the whole window; the answer, or none when cancelled.
QCoro::Task<std::optional<QJsonObject>> chiediRimozione(QWidget *context, bool scaduto, bool hasChildren = false,
                                                        QString titolo = QStringLiteral("Rimuovi prodotto"));

// The body of a removal for updateExpiryItem; missing keys take their defaults.
[[nodiscard]] QJsonObject corpoRimozione(const QJsonObject &risposta);

// For something past its expiry: "consumato" (it was used in time), "togli" (it must go), or
// none when the question is closed.
QCoro::Task<std::optional<QString>> chiediUsatoPrima(QWidget *context, QDate scadenza);

// Whether the date's calendar day lies before today's on the clock; today never has.
[[nodiscard]] bool scadutoIl(const QDate &date, const Clock &clock);
// The local calendar day of the instant.
[[nodiscard]] bool scadutoIl(const QDateTime &when, const Clock &clock);

} // namespace haccp
