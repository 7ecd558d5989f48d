#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <qcorotask.h>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace haccp {

class HaccpApi;
class PrinterService;
class PrinterServiceProvider;
class RotellaAttesa;
class StateScope;

// Whether `text` is a dotted-quad IPv4 address: four numbers 0..255 and nothing else.
[[nodiscard]] bool isDottedQuad(const QString &text);

// "Stampante": the venue's network label printer as the backend keeps it, and this device's
// print agent (start/stop, test label, calibration, change of the printer's address, log).
class PrinterTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;

    explicit PrinterTab(bool autoScan, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> toggleAgent();
    QCoro::Task<> testPrint();
    QCoro::Task<> calibratePrinter();
    QCoro::Task<> changePrinterIp();
    QCoro::Task<> openLog();

    [[nodiscard]] bool autoScan() const { return m_autoScan; }
    [[nodiscard]] bool configRead() const { return m_configRead; }

protected:
    bool event(QEvent *event) override;

private:
    void render();
    void watchAgent();
    [[nodiscard]] PrinterService *agent() const;
    QCoro::Task<bool> confirmPrinterRestart();
    QCoro::Task<> saveNow();
    QCoro::Task<> toggleAgentNow();
    QCoro::Task<> changePrinterIpNow();
    // The first value "Salva" cannot send, with its field; none when all can go.
    [[nodiscard]] std::optional<std::pair<QLineEdit *, QString>> valoreRifiutato() const;
    QCoro::Task<> comandoStampante(QPushButton *button, std::function<QCoro::Task<QJsonObject>(HaccpApi &)> comando, QString esito);

    bool m_autoScan;
    QPointer<StateScope> m_scope;
    QPointer<PrinterServiceProvider> m_provider;
    QMetaObject::Connection m_agentConnection;
    bool m_loading = true;
    std::optional<QString> m_readError;
    bool m_configRead = false;
    int m_paperWidth = 80;
    QString m_language = QStringLiteral("escpos");

    RotellaAttesa *m_attesa;
    QWidget *m_body;
    QFrame *m_errorCard;
    QLabel *m_errorText;
    QFrame *m_card;
    QWidget *m_niimbot;
    QLabel *m_badge;
    QLabel *m_agentMessage;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QComboBox *m_languageBox;
    QWidget *m_paperRow;
    QComboBox *m_paperBox;
    QWidget *m_labelBlock;
    QList<QPushButton *> m_presets;
    QLineEdit *m_labelW;
    QLineEdit *m_labelH;
    QLineEdit *m_gap;
    QPushButton *m_salva;
    QPushButton *m_agentButton;
    QPushButton *m_test;
    QPushButton *m_calibra;
    QPushButton *m_cambiaIp;
    QPushButton *m_log;
};

} // namespace haccp
