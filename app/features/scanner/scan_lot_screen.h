#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class HaccpApi;
class RotellaAttesa;

// What a scanned or typed text asks for: a product, a lot, or a bare token to try as both.
struct CodiceLetto {
    enum class Forma { Prodotto, Lotto, Nudo };
    Forma forma = Forma::Nudo;
    QString token;
    bool operator==(const CodiceLetto &) const = default;
};

// Reads the text as a product address, a lot address (the product form wins when both are in it)
// or, failing both, as a bare token; none for a blank text.
[[nodiscard]] std::optional<CodiceLetto> leggiCodice(const QString &text);

// Looks the code up and marks the answer with "_source" ("item" or "lot"). A bare token is tried
// as a product first and, on any failure, as a lot; the failure that decides is thrown.
QCoro::Task<QJsonObject> cercaCodice(std::shared_ptr<HaccpApi> api, CodiceLetto codice);

// The screen "Cerca lotto dal codice": the code printed on a label (or its QR address) typed,
// pasted or typed by a USB barcode reader, then its detail. No camera on the desktop.
class ScanLotScreen : public QWidget {
    Q_OBJECT
public:
    explicit ScanLotScreen(QWidget *parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] std::optional<QString> errore() const { return m_errore; }

    // Looks the text up and, when found, shows its detail until it is closed.
    QCoro::Task<> resolve(QString text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    // No camera scanner on this platform: the manual entry is the whole screen.
    static constexpr bool kCameraSupported = false;

    bool m_busy = false;
    std::optional<QString> m_errore;
    QLineEdit *m_campo;
    QPushButton *m_cerca;
    RotellaAttesa *m_rotella;
    QFrame *m_erroreScheda;
    QLabel *m_erroreTesto;
    bool m_focusDato = false;
};

} // namespace haccp
