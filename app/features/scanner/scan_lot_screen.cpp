#include "features/scanner/scan_lot_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/scanner/lot_detail_screen.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/bottom_sheet.h"
#include "widgets/rotella_attesa.h"
#include "widgets/stile.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace haccp {

namespace {

constexpr int kMaxWidth = 640;
constexpr int kIcona = 18;

} // namespace

std::optional<CodiceLetto> leggiCodice(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Case-sensitive, anywhere in the text: the scheme and host in front are not looked at, and
    // the token ends at the first character that cannot be in one (a query, a fragment).
    static const QRegularExpression prodotto(QStringLiteral("/expiry-items/qr/([A-Za-z0-9_-]+)"));
    static const QRegularExpression lotto(QStringLiteral("/lots/qr/([A-Za-z0-9_-]+)"));
    const QRegularExpressionMatch p = prodotto.match(trimmed);
    if (p.hasMatch())
        return CodiceLetto{CodiceLetto::Forma::Prodotto, p.captured(1)};
    const QRegularExpressionMatch l = lotto.match(trimmed);
    if (l.hasMatch())
        return CodiceLetto{CodiceLetto::Forma::Lotto, l.captured(1)};
    return CodiceLetto{CodiceLetto::Forma::Nudo, trimmed};
}

QCoro::Task<QJsonObject> cercaCodice(std::shared_ptr<HaccpApi> api, CodiceLetto codice)
{
    // The facade refuses a token with any other character without a request ("Codice QR non
    // riconosciuto."), so a crafted text never reaches a path.
    QJsonObject answer;
    QString source = QStringLiteral("item");
    if (codice.forma == CodiceLetto::Forma::Prodotto) {
        answer = co_await api->expiryItemByQr(codice.token);
    } else if (codice.forma == CodiceLetto::Forma::Lotto) {
        answer = co_await api->lotByQr(codice.token);
        source = QStringLiteral("lot");
    } else {
        bool trovato = false;
        try {
            answer = co_await api->expiryItemByQr(codice.token);
            trovato = true;
        } catch (...) {
            trovato = false;
        }
        if (!trovato) {
            answer = co_await api->lotByQr(codice.token);
            source = QStringLiteral("lot");
        }
    }
    answer.insert(QStringLiteral("_source"), source);
    co_return answer;
}

ScanLotScreen::ScanLotScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScanLotScreen"));

    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(16, 16, 16, 16);
    pageColumn->setSpacing(12);

    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("scanScheda"));
    card->setProperty("card", true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *keyboard = new QLabel(card);
    head->addWidget(keyboard, 0, Qt::AlignVCenter);
#ifdef Q_OS_WIN
    const QString senzaFotocamera = QStringLiteral("Su Windows la fotocamera non è disponibile");
#else
    // No camera view is built on any platform: the line must not name one it is not running on.
    const QString senzaFotocamera = QStringLiteral("Su questo computer la fotocamera non è disponibile");
#endif
    auto *noCamera = new QLabel(senzaFotocamera, card);
    noCamera->setObjectName(QStringLiteral("scanSenzaFotocamera"));
    noCamera->setStyleSheet(QStringLiteral("font-weight: 700;"));
    noCamera->setWordWrap(true);
    head->addWidget(noCamera, 1);
    column->addLayout(head);

    auto *help = new QLabel(QStringLiteral("Digita o incolla il codice stampato sull'etichetta (oppure l'indirizzo del QR). Funziona anche con "
                                           "un lettore di codici a barre USB: basta inquadrare con il lettore mentre il campo è selezionato."),
                            card);
    help->setObjectName(QStringLiteral("scanAiuto"));
    help->setWordWrap(true);
    column->addWidget(help);

    auto *label = new QLabel(QStringLiteral("Codice o indirizzo del QR"), card);
    label->setObjectName(QStringLiteral("scanCodiceEtichetta"));
    label->setProperty("role", QStringLiteral("muted"));
    column->addWidget(label);
    m_campo = new QLineEdit(card);
    m_campo->setObjectName(QStringLiteral("scanCodice"));
    m_campo->setAccessibleName(QStringLiteral("Codice o indirizzo del QR"));
    m_campo->setMinimumHeight(40);
    label->setBuddy(m_campo);
    auto *qr = m_campo->addAction(QIcon(), QLineEdit::LeadingPosition);
    column->addWidget(m_campo);

    m_cerca = new QPushButton(QStringLiteral("Cerca lotto"), card);
    m_cerca->setObjectName(QStringLiteral("scanCerca"));
    m_cerca->setProperty("variant", QStringLiteral("filled"));
    m_cerca->setMinimumHeight(40);
    m_cerca->setIconSize(QSize(kIcona, kIcona));
    m_rotella = new RotellaAttesa(16, Qt::white, m_cerca);
    m_rotella->hide();
    column->addWidget(m_cerca);
    pageColumn->addWidget(card);

    m_erroreScheda = new QFrame(page);
    m_erroreScheda->setObjectName(QStringLiteral("scanErrore"));
    auto *errorLayout = new QHBoxLayout(m_erroreScheda);
    errorLayout->setContentsMargins(16, 12, 16, 12);
    m_erroreTesto = new QLabel(m_erroreScheda);
    m_erroreTesto->setObjectName(QStringLiteral("scanErroreTesto"));
    m_erroreTesto->setWordWrap(true);
    senzaAllargare(m_erroreTesto);
    m_erroreTesto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_erroreTesto);
    pageColumn->addWidget(m_erroreScheda);
    pageColumn->addStretch(1);

    // A readable column on wide windows.
    auto *centred = new QWidget;
    auto *centredRow = new QHBoxLayout(centred);
    centredRow->setContentsMargins(0, 0, 0, 0);
    centredRow->addStretch(1);
    page->setMaximumWidth(kMaxWidth);
    centredRow->addWidget(page, 100);
    centredRow->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scanPagina"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centred);

    ScaffoldArgs args;
    args.title = QStringLiteral("Cerca lotto dal codice");
    args.voceEScansione = false;
    ContentScaffold::riempi(this, scroll, args);

    // A reader types the code and Enter into the focused field.
    connect(m_campo, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            spawn(resolve(m_campo->text()));
    });
    connect(m_cerca, &QPushButton::clicked, this, [this] { spawn(resolve(m_campo->text())); });

    onThemeChange(this, [this, keyboard, qr] {
        setIconPixmap(keyboard, QStringLiteral("keyboard"), accentOf(this), 24);
        qr->setIcon(materialIcon(QStringLiteral("qr_code"), mutedOf(this), 20));
        const QColor danger = dangerOf(this);
        m_erroreScheda->setStyleSheet(
            QStringLiteral("QFrame#scanErrore { background: %1; border-radius: 12px; }").arg(rgbaCss(danger, 0.95)));
        m_erroreTesto->setStyleSheet(QStringLiteral("color: white;"));
        render();
    });
    render();
}

void ScanLotScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusDato) {
        m_focusDato = true;
        QTimer::singleShot(0, m_campo, [field = m_campo] { field->setFocus(Qt::OtherFocusReason); });
    } else if (!event->spontaneous()) {
        // Shown again (a detail closed over it): the code stays, selected, so that the reader's
        // next code replaces it instead of running on after it.
        m_campo->selectAll();
    }
}

void ScanLotScreen::render()
{
    m_cerca->setEnabled(!m_busy);
    const QColor onAccent = themeColors(isDarkContext(this)).onAccent;
    if (m_busy) {
        // The text stays where it was: an empty icon of the same size keeps its place.
        QPixmap blank(kIcona, kIcona);
        blank.fill(Qt::transparent);
        m_cerca->setIcon(QIcon(blank));
        const int textWidth = m_cerca->fontMetrics().horizontalAdvance(m_cerca->text());
        const int total = kIcona + 4 + textWidth;
        const int x = (m_cerca->width() - total) / 2;
        m_rotella->move(qMax(0, x + (kIcona - m_rotella->width()) / 2), (m_cerca->height() - m_rotella->height()) / 2);
        m_rotella->show();
    } else {
        m_cerca->setIcon(materialIcon(QStringLiteral("search"), onAccent, kIcona));
        m_rotella->hide();
    }
    m_erroreTesto->setText(m_errore.value_or(QString()));
    m_erroreScheda->setVisible(m_errore.has_value());
}

QCoro::Task<> ScanLotScreen::resolve(QString text)
{
    const std::optional<CodiceLetto> codice = leggiCodice(text);
    if (!codice || m_busy)
        co_return;
    auto *scope = findAbove<StateScope>(this);
    if (!scope)
        co_return;
    QPointer<ScanLotScreen> self(this);
    // A reader's or a person's keys during the lookup reach neither the field nor the record;
    // Escape gives the lookup up.
    TastiInAttesa tasti(this);
    m_busy = true;
    m_errore.reset();
    render();
    // "Cerca" turns until the record shows, the lookup fails or is given up.
    tasti.mostraOccupato([self] {
        if (self) {
            self->m_busy = false;
            self->render();
        }
    });
    const auto api = scope->haccpApi();
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        answer = co_await cercaCodice(api, *codice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || tasti.annullata())
        co_return;
    if (failure) {
        // Shown as "Cerca" comes back, at the end of the opening.
        m_errore = ApiClient::errMessage(failure);
        co_return;
    }
    if (!AppRouter::of(this))
        co_return;
    co_await mostraDettaglio(this, std::move(answer), &tasti);
    // Back on the scanner the field takes the reader's next code.
    if (self && isVisible())
        m_campo->setFocus(Qt::OtherFocusReason);
}

} // namespace haccp
