/*
 * Builds a bottom sheet listing received products, each with a copy count, and prints their QR
 * labels one product at a time. m_copie, m_stampato and m_righe are kept parallel to m_prodotti by
 * index. m_inStampa holds the index being printed, or -1 when idle; render() sets every button and
 * marker from these. A failure stops the run and shows the error with how many labels went out.
 * Rows already printed stay marked, so pressing again prints only the rest. proponiEtichetteBolla
 * opens the sheet only when there are products and a StateScope above the context.
 */
#include "features/ricevimento/etichette_bolla.h"

#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/rotella_attesa.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

QString etichettaStampaBolla(bool inCorso, int daStampare, bool qualcunoStampato)
{
    // A print in progress outranks the count. After a partial run the wording speaks of what is
    // left: (false, 1, true) gives "Stampa l'etichetta che manca", and (false, 3, false) gives
    // "Stampa 3 etichette".
    if (inCorso)
        return QStringLiteral("Stampa in corso…");
    if (daStampare <= 0)
        return QStringLiteral("Nessuna etichetta da stampare");
    if (qualcunoStampato)
        return daStampare == 1 ? QStringLiteral("Stampa l'etichetta che manca") : QStringLiteral("Stampa le %1 che mancano").arg(daStampare);
    return daStampare == 1 ? QStringLiteral("Stampa 1 etichetta") : QStringLiteral("Stampa %1 etichette").arg(daStampare);
}

// inviate counts copies, not products: 4 gives "Stampate 4 etichette, poi la stampa si è fermata",
// and 0 gives "Stampa fallita" alone.
QString prefissoStampaFermata(int inviate)
{
    if (inviate == 0)
        return QStringLiteral("Stampa fallita");
    const QString fatte = inviate == 1 ? QStringLiteral("Stampata 1 etichetta") : QStringLiteral("Stampate %1 etichette").arg(inviate);
    return fatte + QStringLiteral(", poi la stampa si è fermata");
}

namespace {

// Upper limit for the copies of one product, applied by cambiaCopie and render.
constexpr int kMaxCopie = 20;

class FoglioEtichette : public QWidget {
public:
    // Each product starts with one copy and not printed. The window is stored so that sizeHint can
    // cap the sheet height.
    FoglioEtichette(StateScope *scope, QList<ExpiryItem> prodotti, QWidget *contesto)
        : m_scope(scope), m_prodotti(std::move(prodotti)), m_contesto(contesto), m_window(contesto ? contesto->window() : nullptr),
          m_copie(m_prodotti.size(), 1), m_stampato(m_prodotti.size(), false)
    {
        setObjectName(QStringLiteral("etichetteBolla"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 4, 20, 16);
        column->setSpacing(10);
        auto *title = new QLabel(QStringLiteral("Stampa le etichette"), this);
        title->setObjectName(QStringLiteral("etichetteTitolo"));
        title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700;"));
        column->addWidget(title);
        auto *text = new QLabel(QStringLiteral("I prodotti sono tracciati. Attacca l'etichetta col QR alla merce prima di metterla via: è quella "
                                               "che si legge in un controllo."),
                                this);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        column->addWidget(text);

        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < m_prodotti.size(); ++i) {
            // Dividers go between rows only, never above the first.
            if (i > 0) {
                auto *divider = new QFrame(list);
                divider->setProperty("divider", true);
                rows->addWidget(divider);
            }
            // riga appends to m_righe, so building in index order keeps m_righe aligned with
            // m_prodotti.
            rows->addWidget(riga(i, list));
        }
        rows->addStretch(1);
        m_scroll->setWidget(list);
        column->addWidget(m_scroll, 1);

        m_stampa = new BottoneRotella(QStringLiteral("etichetteStampa"), this);
        connect(m_stampa, &QPushButton::clicked, this, [this] { spawn(stampa()); });
        column->addWidget(m_stampa);
        m_nonOra = new QPushButton(QStringLiteral("Non ora: le stampi dalla scheda del prodotto in Tracciabilità"), this);
        m_nonOra->setObjectName(QStringLiteral("etichetteNonOra"));
        m_nonOra->setCursor(Qt::PointingHandCursor);
        connect(m_nonOra, &QPushButton::clicked, this, [this] { BottomSheet::closeWith(this, false); });
        column->addWidget(m_nonOra);
        render();
    }

    QSize sizeHint() const override
    {
        const QSize natural = QWidget::sizeHint();
        const QWidget *list = m_scroll->widget();
        // Asks for the natural height plus whatever the list needs beyond the scroll area's own
        // hint, capped at the window height less 60. For example: natural 400, list 900, scroll
        // hint 200 gives 1100; with an 800 window the result is 740.
        const int wanted = natural.height() + std::max(0, (list ? list->sizeHint().height() : 0) - m_scroll->sizeHint().height());
        const int limit = m_window ? m_window->height() - 60 : wanted;
        return {natural.width(), std::min(wanted, limit)};
    }

private:
    // The widgets of one row that render changes, found by the same index as the product.
    struct Riga {
        QToolButton *meno;
        QLabel *copie;
        QToolButton *piu;
        RotellaAttesa *attesa;
        QLabel *stampata;
    };

    QWidget *riga(int i, QWidget *parent)
    {
        const ExpiryItem &item = m_prodotti.at(i);
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("etichetteRiga_%1").arg(i));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A name of any length keeps to one line, cut with an ellipsis, the whole of it as the tooltip.
        auto *name = new EtichettaTroncata(item.productName, 1, box);
        name->setObjectName(QStringLiteral("etichetteRigaNome"));
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
        texts->addWidget(name);
        QStringList parts;
        const QString lotto = item.batchCode.value_or(QString()).trimmed();
        // The batch is shown only when it is not blank after trimming.
        if (!lotto.isEmpty())
            parts << QStringLiteral("Lotto ") + lotto;
        parts << QStringLiteral("scad. ") + Formato::giorno(item.expiryDate);
        auto *sub = new QLabel(parts.join(QStringLiteral(" · ")), box);
        sub->setObjectName(QStringLiteral("etichetteRigaDettagli"));
        sub->setTextFormat(Qt::PlainText);
        sub->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);

        // The tooltip is also the accessible name; the icon takes the accent colour at build time.
        const auto bottone = [box](const QString &name, const QString &icon, const QString &tip) {
            auto *b = new QToolButton(box);
            b->setObjectName(name);
            b->setToolTip(tip);
            b->setAccessibleName(tip);
            b->setIcon(materialIcon(icon, accentOf(box), 22));
            b->setIconSize(QSize(22, 22));
            b->setCursor(Qt::PointingHandCursor);
            return b;
        };
        Riga r{};
        r.meno = bottone(QStringLiteral("etichetteMeno"), QStringLiteral("remove_circle_outline"), QStringLiteral("Una in meno"));
        r.copie = new QLabel(box);
        r.copie->setObjectName(QStringLiteral("etichetteCopie"));
        r.copie->setAlignment(Qt::AlignCenter);
        r.copie->setMinimumWidth(24);
        r.piu = bottone(QStringLiteral("etichettePiu"), QStringLiteral("add_circle_outline"), QStringLiteral("Una in più"));
        r.attesa = new RotellaAttesa(20, {}, box);
        r.stampata = new QLabel(box);
        r.stampata->setObjectName(QStringLiteral("etichetteStampata"));
        r.stampata->setText(QStringLiteral("✓ Stampata"));
        setThemeStyleSheet(r.stampata, [](const ThemeColors &c) { return QStringLiteral("color: %1; font-weight: 600;").arg(c.success.name()); });
        row->addWidget(r.meno);
        row->addWidget(r.copie);
        row->addWidget(r.piu);
        row->addWidget(r.attesa);
        row->addWidget(r.stampata);
        // The index is captured by value, so each button changes its own row's count.
        connect(r.meno, &QToolButton::clicked, this, [this, i] { cambiaCopie(i, -1); });
        connect(r.piu, &QToolButton::clicked, this, [this, i] { cambiaCopie(i, +1); });
        m_righe.append(r);
        return box;
    }

    void cambiaCopie(int i, int delta)
    {
        // Counts are frozen while a print is running.
        if (m_inStampa >= 0)
            return;
        // Clamped to 0 through kMaxCopie; 0 means the product is skipped by stampa.
        m_copie[i] = std::clamp(m_copie[i] + delta, 0, kMaxCopie);
        render();
    }

    [[nodiscard]] int daStampare() const
    {
        int sum = 0;
        for (int i = 0; i < m_prodotti.size(); ++i) {
            if (!m_stampato[i])
                sum += m_copie[i];
        }
        return sum;
    }

    [[nodiscard]] bool qualcunoStampato() const { return m_stampato.contains(true); }

    void render()
    {
        const bool inCorso = m_inStampa >= 0;
        for (int i = 0; i < m_righe.size(); ++i) {
            const Riga &r = m_righe.at(i);
            const bool fatto = m_stampato[i];
            const bool questa = i == m_inStampa;
            // The count controls are hidden on a printed row and on the row being printed; the
            // spinner marks the current row and the check mark the finished ones.
            const bool bottoni = !fatto && !questa;
            r.meno->setVisible(bottoni);
            r.copie->setVisible(bottoni);
            r.piu->setVisible(bottoni);
            // Minus stops at 0 and plus at kMaxCopie; both are disabled during a print.
            r.meno->setEnabled(!inCorso && m_copie[i] > 0);
            r.piu->setEnabled(!inCorso && m_copie[i] < kMaxCopie);
            r.copie->setText(QString::number(m_copie[i]));
            r.copie->setStyleSheet(m_copie[i] == 0 ? QStringLiteral("font-weight: 700; color: palette(midlight);") : QStringLiteral("font-weight: 700;"));
            r.attesa->setVisible(questa);
            r.stampata->setVisible(fatto);
        }
        const int resto = daStampare();
        // The print button needs an idle sheet and at least one copy left. Its icon is dropped
        // while its spinner shows.
        m_stampa->setEnabled(!inCorso && resto > 0);
        m_stampa->setText(etichettaStampaBolla(inCorso, resto, qualcunoStampato()));
        m_stampa->setIcon(inCorso ? QIcon() : materialIcon(QStringLiteral("print"), themeColors(isDarkContext(this)).onAccent, 20));
        m_stampa->rotella()->setVisible(inCorso);
        m_nonOra->setEnabled(!inCorso);
    }

    QCoro::Task<> stampa()
    {
        // Guards against a second run started while one is in progress, against nothing to print,
        // and against a missing scope.
        if (m_inStampa >= 0 || daStampare() == 0 || !m_scope)
            co_return;
        QPointer<FoglioEtichette> self(this);
        QPointer<StateScope> scope(m_scope);
        int inviate = 0;
        for (int i = 0; i < m_prodotti.size(); ++i) {
            if (m_stampato[i] || m_copie[i] == 0)
                continue;
            if (!scope)
                co_return;
            m_inStampa = i;
            render();
            const int copie = m_copie[i];
            // The product is copied before the await, so the call works on its own value.
            const ExpiryItem item = m_prodotti.at(i);
            std::exception_ptr errore;
            // The exception is kept in an exception_ptr because co_await is not allowed inside a
            // catch handler; it is shown after leaving it.
            try {
                QCoro::Task<> stampa = stampaEtichettaProdotto(*scope, item, copie);
                co_await std::move(stampa);
            } catch (...) {
                errore = std::current_exception();
            }
            // A sheet closed meanwhile ends the run without a word.
            if (!self)
                co_return;
            if (errore) {
                // The sheet is made usable again before the error shows. The failed row stays
                // unprinted, and rows printed earlier keep their mark.
                m_inStampa = -1;
                render();
                ErroreStampaOptions options;
                options.prefisso = prefissoStampaFermata(inviate);
                QCoro::Task<> mostra = mostraErroreStampa(this, errore, options);
                co_await std::move(mostra);
                co_return;
            }
            // Adds copies, which feed the prefix of a later failure.
            inviate += copie;
            m_stampato[i] = true;
            render();
        }
        m_inStampa = -1;
        // Counts every product marked printed, including those from earlier runs: 1 gives
        // "Etichetta inviata", and 3 gives "Etichette inviate per 3 prodotti".
        const qsizetype stampati = m_stampato.count(true);
        const QString fatto = stampati == 1 ? QStringLiteral("Etichetta inviata") : QStringLiteral("Etichette inviate per %1 prodotti").arg(stampati);
        // The snack bar outlives the sheet: it goes to the page below.
        if (m_contesto)
            showAppSnack(m_contesto, fatto);
        // Closing with true reports that all the labels were sent.
        BottomSheet::closeWith(this, true);
    }

    QPointer<StateScope> m_scope;
    QList<ExpiryItem> m_prodotti;
    QPointer<QWidget> m_contesto;
    QPointer<QWidget> m_window;
    QList<int> m_copie;
    QList<bool> m_stampato;
    QList<Riga> m_righe;
    int m_inStampa = -1;
    QScrollArea *m_scroll;
    BottoneRotella *m_stampa;
    QPushButton *m_nonOra;
};

} // namespace

QCoro::Task<> proponiEtichetteBolla(QWidget *context, QList<ExpiryItem> prodotti)
{
    // An empty list, a null context or no scope above the context returns without opening
    // anything.
    if (prodotti.isEmpty() || !context)
        co_return;
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        co_return;
    auto *foglio = new FoglioEtichette(scope, std::move(prodotti), context);
    // Print failures show inside the sheet, not under it.
    auto *content = new AvvisiNelFoglio(foglio, scope->clock());
    BottomSheetOptions options;
    options.scrollControlled = true;
    // The close result is not used: both outcomes end here.
    QVariant chiuso = co_await BottomSheet::open(context, content, options);
    Q_UNUSED(chiuso);
}

} // namespace haccp
