/*
 * Collects a new product with its expiry in a bottom sheet and saves it through the session's
 * backend facade. The constructor builds the form and wires each field to a member, and every
 * change ends in render(), which sets the widgets from those members. The expiry is never stored:
 * it is always the production day plus the validity days typed in m_giorni. open() shows the sheet
 * and waits for the item it closes with. save() checks the fields and then runs the backend calls
 * in order: an optional recipe, the item, catalogue updates and an optional label print.
 * m_salvando blocks a second save while one runs.
 */
#include "features/expiry/add_expiry_sheet.h"

#include "features/expiry/bottoni_salva.h"
#include "features/expiry/pezzature.h"

#include "core/api/api_client.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/focus.h"
#include "core/utils/formato.h"
#include "core/utils/photo_service.h"
#include "features/expiry/product_autocomplete.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/home/selettore_prodotti.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_field_tile.h"
#include "widgets/photo_field.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/stile.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace haccp {

namespace {

// The same constant is both set by save() and compared in nomeCambiato(), so the error is cleared
// only while it is still this message.
const QString kNomeMancante = QStringLiteral("Scrivi il nome del prodotto.");
const QString kAiutoMagazzino =
    QStringLiteral("Scegli i prodotti che hai già (cerca «pom» per i pomodori, o inquadra il QR): il lavorato resta legato al loro "
                   "lotto e, se scrivi quanto ne hai usato, il magazzino scende.");

// Makes a field's title label; the buddy link sends the label's mnemonic focus to the field.
QLabel *etichetta(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("titleSmall"));
    label->setBuddy(buddy);
    return label;
}

// Still before the user: a sheet closed meanwhile hides at once and goes later.
bool mostrato(const QPointer<AddExpirySheet> &self)
{
    // A destroyed form counts as gone. A form not hosted in a BottomSheet counts as still shown.
    if (!self)
        return false;
    const BottomSheet *sheet = BottomSheet::of(self);
    return !sheet || sheet->isVisible();
}

} // namespace

// Surrounding spaces are ignored: " 14 " gives 14, while "" or "7a" gives nothing. A sign is
// accepted, so "-3" gives -3; save() rejects it later.
std::optional<int> giorniScritti(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Counts forward from the production day, or backward for negative days. For example, 7 days gives
// the day one week after production.
QDate scadenzaDa(const QDate &produzione, int giorni)
{
    return produzione.addDays(giorni);
}

// Counts whole days from production to the chosen day, never below 0. A day before production
// gives 0, so the validity field then shows "0".
int giorniFra(const QDate &produzione, const QDate &scelta)
{
    return int(std::max<qint64>(0, produzione.daysTo(scelta)));
}

// Turns the chosen stock rows into the ingredients sent with the item, in order. A row with an
// empty amount is sent without a quantity. It stops at the first unreadable or excessive amount
// and sets only errore, which save() checks before using any rows. For example, with 2.5 left and
// 3 typed, the message reports what remains.
IngredientiMagazzino ingredientiDalMagazzino(const QList<QJsonObject> &righe, const QHash<QString, QString> &quantita)
{
    IngredientiMagazzino out;
    for (const QJsonObject &r : righe) {
        const QString chiave = selettore::chiave(r);
        const QString nome = r.value(QStringLiteral("product_name")).toString();
        HaccpApi::IngredienteUsato usato;
        // The row key is read as the backend id. QString::toLongLong gives 0 for a key that is not
        // a number.
        usato.id = chiave.toLongLong();
        usato.nome = nome;
        const QString scritto = quantita.value(chiave).trimmed();
        if (!scritto.isEmpty()) {
            const std::optional<double> q = quantitaScritta(scritto);
            // Rejects zero, negative and unreadable amounts, so a typed amount is always positive.
            if (!q || *q <= 0) {
                out.errore = QStringLiteral("Quanto ne hai usato di ") + nome + QStringLiteral("? Scrivi un numero, o lascia vuoto.");
                return out;
            }
            const std::optional<double> residuo = quantitaInviata(r.value(QStringLiteral("lot_residuo")));
            // A row with no remaining quantity has no cap. The 1e-9 margin stops typing exactly
            // the remainder from failing through floating-point rounding.
            if (residuo && *q > *residuo + 1e-9) {
                out.errore = QStringLiteral("Di ") + nome + QStringLiteral(" ne restano ")
                             + Formato::quantita(*residuo, r.value(QStringLiteral("lot_unita")).toString()) + u'.';
                return out;
            }
            usato.quantita = q;
        }
        out.righe.append(usato);
    }
    return out;
}

// Builds the ingredients text. The chosen recipe ingredients come first, then stock product names
// not already among them, compared trimmed and case-insensitively. For example, "Farina" chosen
// plus stock rows "farina " and "Uova" gives "Farina, Uova". With neither kind of ingredient it
// returns nothing, so no text is sent.
std::optional<QString> testoIngredienti(const QList<RecipeIngredient> &scelti, const QList<HaccpApi::IngredienteUsato> &righe)
{
    QStringList nomi;
    QStringList chiavi;
    for (const RecipeIngredient &i : scelti) {
        nomi.append(i.name);
        chiavi.append(i.name.trimmed().toLower());
    }
    for (const HaccpApi::IngredienteUsato &r : righe) {
        if (!chiavi.contains(r.nome.trimmed().toLower()))
            nomi.append(r.nome);
    }
    if (nomi.isEmpty())
        return std::nullopt;
    return nomi.join(QStringLiteral(", "));
}

// ---- the form ----

AddExpirySheet::AddExpirySheet(StateScope &scope, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_produzione(scope.clock().now().date()), m_produzioneIniziale(m_produzione)
{
    // m_produzione starts at today's date from the scope's clock. m_produzioneIniziale keeps that
    // day so modificato() can tell when it was changed.
    setObjectName(QStringLiteral("AddExpirySheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);

    // 1. The product type.
    auto *tipi = new QWidget(this);
    tipi->setObjectName(QStringLiteral("prodottoTipo"));
    auto *segments = new QHBoxLayout(tipi);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The group makes the two segments exclusive. render() also checks the right one from m_tipo,
    // so the state shown follows the member even after setTipo() returns early.
    auto *group = new QButtonGroup(tipi);
    const auto segment = [&](const QString &name, const QString &text, const QString &icon, const QString &tipo) {
        auto *b = new QPushButton(text, tipi);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("segment", true);
        group->addButton(b);
        segments->addWidget(b, 1);
        // Clicks go through setTipo(). Switching type clears the name, the recipe and the
        // ingredient picks.
        connect(b, &QPushButton::clicked, this, [this, tipo] { setTipo(tipo); });
        onThemeChange(b, [b, icon] { b->setIcon(materialIcon(icon, accentOf(b), 18)); });
        return b;
    };
    m_finito = segment(QStringLiteral("tipoFinito"), QStringLiteral("Finito"), QStringLiteral("inventory_2"), kFinito);
    m_lavorato = segment(QStringLiteral("tipoLavorato"), QStringLiteral("Lavorato"), QStringLiteral("restaurant_menu"), kLavorato);
    // The style is rebuilt on each theme change so borders, text and the checked fill follow the
    // theme. The two segments share a border and round only their outer corners.
    onThemeChange(tipi, [tipi] {
        const QColor accent = accentOf(tipi);
        tipi->setStyleSheet(
            QStringLiteral("QPushButton[segment=\"true\"] { border: 1px solid %1; border-radius: 0; padding: 8px 12px; color: %2; }"
                           "QPushButton#tipoFinito { border-top-left-radius: 16px; border-bottom-left-radius: 16px; }"
                           "QPushButton#tipoLavorato { border-top-right-radius: 16px; border-bottom-right-radius: 16px;"
                           " border-left: none; }"
                           "QPushButton[segment=\"true\"]:checked { background: %3; color: %4; }"
                           "QPushButton[segment=\"true\"]:focus { border: 2px solid %4; }")
                .arg(borderOf(tipi).name(), themeColors(isDarkContext(tipi)).text.name(), rgbaCss(accent, 0.16), accent.name()));
    });
    column->addWidget(tipi);

    // 2. The name with its suggestions, and the photo.
    const auto api = [s = QPointer<StateScope>(&scope)] { return s ? s->haccpApi() : nullptr; };
    // If the scope or its facade is gone, the search yields no suggestions instead of failing.
    ProductAutocomplete::Search search = [api](QString text) -> QCoro::Task<QList<RecipeIngredient>> {
        const auto facade = api();
        if (!facade)
            co_return QList<RecipeIngredient>{};
        QList<RecipeIngredient> found = co_await facade->searchIngredients(std::move(text));
        co_return found;
    };
    m_nome = new QLineEdit;
    m_nome->setObjectName(QStringLiteral("prodottoNome"));
    // The autocomplete reports three things: a finished product picked (its name and optional
    // days), a recipe picked, and each edit of the name. Each goes through a form method that
    // updates the members and re-renders.
    m_autocomplete = new ProductAutocomplete(
        m_tipo, m_nome, {}, search, [this](QString name, std::optional<qint64> days) { onFinished(name, days); },
        [this](Recipe recipe) { onRecipe(recipe); }, [this] { nomeCambiato(); }, this);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->addWidget(m_autocomplete, 1);
    // Taking a photo runs pickPhoto(). Removing it clears m_fotoUrl, which modificato() and save()
    // read.
    m_foto = new PhotoIconButton(std::nullopt, false, scope.authStorage().serverBase(), [this] { spawn(pickPhoto()); },
                                 [this] {
                                     m_fotoUrl.reset();
                                     render();
                                 },
                                 this);
    m_foto->setObjectName(QStringLiteral("prodottoFoto"));
    // Beside the field, below its label, whatever the suggestions under it.
    auto *photoColumn = new QVBoxLayout;
    photoColumn->setContentsMargins(0, 0, 0, 0);
    // Pushes the photo down so it lines up with the field, not its label. The offset is the label
    // height plus 4, minus half the gap between the button and field heights. For example, a 20 px
    // label, 48 px button and 36 px field give 20 + 4 − 6 = 18.
    if (auto *label = m_autocomplete->findChild<QLabel *>(QStringLiteral("prodottoEtichetta")))
        photoColumn->addSpacing(label->sizeHint().height() + 4 - (PhotoIconButton::kSize - m_nome->sizeHint().height()) / 2);
    photoColumn->addWidget(m_foto);
    photoColumn->addStretch(1);
    nameRow->addLayout(photoColumn);
    column->addLayout(nameRow);

    // 3. The ingredients and the stock products they come from.
    m_panel = new IngredientsPanel(
        &m_picks, m_panelOpen,
        [this] {
            // The panel's open state lives here so setTipo() can close it and onRecipe() can open
            // it. render() passes it back to the panel.
            m_panelOpen = !m_panelOpen;
            render();
        },
        [this] { render(); }, search, scope.authStorage().serverBase(),
        [this]() -> QCoro::Task<std::optional<QString>> {
            // The panel gets the uploaded address, or nothing when the photo was cancelled or
            // failed. On failure the error shows in the form's error row.
            std::optional<QString> address = co_await pickIngredientPhoto();
            co_return address;
        },
        this);
    column->addWidget(m_panel);

    // The stock section is shown only for prepared products (see render).
    m_magazzino = new QFrame(this);
    m_magazzino->setObjectName(QStringLiteral("magazzino"));
    auto *stock = new QVBoxLayout(m_magazzino);
    stock->setContentsMargins(12, 8, 12, 10);
    stock->setSpacing(6);
    auto *stockHeader = new QHBoxLayout;
    stockHeader->setSpacing(8);
    auto *stockIcon = new QLabel(m_magazzino);
    onThemeChange(stockIcon, [stockIcon] { setIconPixmap(stockIcon, QStringLiteral("inventory"), accentOf(stockIcon), 20); });
    stockHeader->addWidget(stockIcon);
    auto *stockTitle = new QLabel(QStringLiteral("Ingredienti dal magazzino"), m_magazzino);
    stockTitle->setStyleSheet(QStringLiteral("font-weight: 700;"));
    stockTitle->setWordWrap(true);
    stockHeader->addWidget(stockTitle, 1);
    m_scegli = new QPushButton(m_magazzino);
    m_scegli->setObjectName(QStringLiteral("magazzinoScegli"));
    onThemeChange(m_scegli, [this] { m_scegli->setIcon(materialIcon(QStringLiteral("search"), accentOf(m_scegli), 18)); });
    // The picker is not opened while a save runs (see scegliDalMagazzino).
    connect(m_scegli, &QPushButton::clicked, this, [this] { spawn(scegliDalMagazzino()); });
    stockHeader->addWidget(m_scegli);
    stock->addLayout(stockHeader);
    m_magazzinoAiuto = new QLabel(kAiutoMagazzino, m_magazzino);
    m_magazzinoAiuto->setObjectName(QStringLiteral("magazzinoAiuto"));
    m_magazzinoAiuto->setProperty("role", QStringLiteral("muted"));
    m_magazzinoAiuto->setWordWrap(true);
    stock->addWidget(m_magazzinoAiuto);
    // buildRighe() fills this box, one line per chosen stock product.
    m_righeBox = new QWidget(m_magazzino);
    m_righeLayout = new QVBoxLayout(m_righeBox);
    m_righeLayout->setContentsMargins(0, 0, 0, 0);
    m_righeLayout->setSpacing(6);
    stock->addWidget(m_righeBox);
    m_magazzinoErrore = new QLabel(m_magazzino);
    m_magazzinoErrore->setObjectName(QStringLiteral("magazzinoErrore"));
    m_magazzinoErrore->setWordWrap(true);
    stock->addWidget(m_magazzinoErrore);
    column->addWidget(m_magazzino);

    // 4. The lot.
    m_lotto = new QLineEdit(this);
    m_lotto->setObjectName(QStringLiteral("prodottoLotto"));
    m_lotto->setAccessibleName(QStringLiteral("Lotto (opzionale)"));
    column->addWidget(etichetta(QStringLiteral("Lotto (opzionale)"), m_lotto, this));
    column->addWidget(m_lotto);

    // 5. Production day and validity.
    const QDate oggi = m_produzione;
    // The production day can be set from a year back to three years ahead of today. Every change
    // goes through setProduzione(), which re-renders the expiry line.
    m_data = new DateFieldTile(QStringLiteral("Produzione"), m_produzione, [this](QDate d) { setProduzione(d); }, oggi.addDays(-365),
                               oggi.addDays(1095), this);
    m_data->setObjectName(QStringLiteral("prodottoProduzione"));
    auto *validity = new QWidget(this);
    auto *validityColumn = new QVBoxLayout(validity);
    validityColumn->setContentsMargins(0, 0, 0, 0);
    validityColumn->setSpacing(2);
    // Validity starts at "7". modificato() treats any other text as a change.
    m_giorni = new QLineEdit(QStringLiteral("7"), validity);
    m_giorni->setObjectName(QStringLiteral("prodottoGiorni"));
    m_giorni->setAccessibleName(QStringLiteral("Validità (gg)"));
    // This is only an input hint, so letters can still arrive. giorniScritti() rejects them when
    // saving.
    m_giorni->setInputMethodHints(Qt::ImhDigitsOnly);
    validityColumn->addWidget(etichetta(QStringLiteral("Validità (gg)"), m_giorni, validity));
    validityColumn->addWidget(m_giorni);
    m_giorniErrore = new QLabel(validity);
    m_giorniErrore->setObjectName(QStringLiteral("prodottoGiorniErrore"));
    m_giorniErrore->setWordWrap(true);
    onThemeChange(m_giorniErrore, [this] { m_giorniErrore->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dangerOf(this).name())); });
    // Only save() shows or hides this message. Editing the days does not clear it until the next
    // save.
    m_giorniErrore->hide();
    validityColumn->addWidget(m_giorniErrore);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(10);
    dates->addWidget(m_data, 3);
    dates->addWidget(validity, 2, Qt::AlignTop);
    column->addLayout(dates);
    // Re-renders on every keystroke so the expiry line follows the days as they are typed.
    connect(m_giorni, &QLineEdit::textChanged, this, [this] { render(); });

    // 6. The expiry line.
    auto *expiry = new SchedaCliccabile([this] { spawn(scegliScadenza()); }, this);
    // Tapping the line opens the calendar through scegliScadenza(), which turns the chosen day
    // back into validity days.
    expiry->setObjectName(QStringLiteral("prodottoScadenzaRiga"));
    expiry->setAccessibleName(QStringLiteral("Scadenza del prodotto"));
    auto *expiryRow = new QHBoxLayout(expiry);
    expiryRow->setContentsMargins(12, 8, 12, 8);
    expiryRow->setSpacing(10);
    auto *expiryIcon = new QLabel(expiry);
    onThemeChange(expiryIcon, [expiryIcon] { setIconPixmap(expiryIcon, QStringLiteral("event"), accentOf(expiryIcon), 22); });
    expiryRow->addWidget(expiryIcon);
    auto *expiryTexts = new QVBoxLayout;
    expiryTexts->setSpacing(0);
    m_scadenza = new QLabel(expiry);
    m_scadenza->setObjectName(QStringLiteral("prodottoScadenza"));
    m_scadenza->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    expiryTexts->addWidget(m_scadenza);
    auto *expiryHint = new QLabel(QStringLiteral("Tocca per scegliere la data dal calendario"), expiry);
    expiryHint->setProperty("role", QStringLiteral("muted"));
    expiryHint->setStyleSheet(QStringLiteral("font-size: 12px;"));
    expiryTexts->addWidget(expiryHint);
    expiryRow->addLayout(expiryTexts, 1);
    column->addWidget(expiry);

    // 7. Notes.
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("prodottoNote"));
    m_note->setAccessibleName(QStringLiteral("Note (opzionali)"));
    m_note->setTabChangesFocus(true);
    // Sized for two text lines plus 18 px of frame and padding.
    m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * 2 + 18);
    column->addWidget(etichetta(QStringLiteral("Note (opzionali)"), m_note, this));
    column->addWidget(m_note);

    // 8. The error row, 9. the two saves.
    m_errore = new RigaErrore({}, this);
    m_errore->setObjectName(QStringLiteral("prodottoErrore"));
    column->addWidget(m_errore);
    m_bottoni = bottoniSalva(QStringLiteral("prodotto"), this);
    column->addLayout(m_bottoni.riga);
    onThemeChange(this, [this] { render(); });
    // Both buttons run the same save(); the second also prints a label before the sheet closes.
    connect(m_bottoni.salva, &QPushButton::clicked, this, [this] { spawn(save(false)); });
    connect(m_bottoni.salvaStampa, &QPushButton::clicked, this, [this] { spawn(save(true)); });

    // The venue's active recipes, afresh after a configuration change and with every session.
    QPointer<StateScope> s(&scope);
    // Throws when the session scope is gone, so the holder records a failure instead of reading
    // through a destroyed scope.
    m_recipes.setFetch([s]() -> QCoro::Task<QList<Recipe>> {
        if (!s)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto facade = s->haccpApi();
        QList<Recipe> recipes = co_await facade->listRecipes();
        co_return recipes;
    });
    connect(&m_recipes, &StateHolder::changed, this, [this] {
        // Before the first answer or after a failure the field has no recipes; the failure is not shown.
        m_autocomplete->setRecipes(m_recipes.hasData() && !m_recipes.hasError() ? *m_recipes.data() : QList<Recipe>());
    });
    // Reloads the recipes after a configuration change (for example a recipe made by save) and on
    // a new venue session.
    connect(&scope.configRefresh(), &StateHolder::changed, this, [this] { m_recipes.reload(); });
    connect(&scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_recipes.reload(); });
    // The first load. Until it answers, the autocomplete has no recipes.
    m_recipes.reload();

    // Focusing the form puts the cursor in the name field.
    setFocusProxy(m_nome);
    // Builds the empty stock list once so the first render() finds the layout in its starting
    // state.
    buildRighe();
    render();
    // Escape or a click outside asks before a filled form is thrown away.
    chiediPrimaDiChiudere(this, [this] { return modificato(); });
}

// The close prompt asks only when something differs from the starting state. A photo alone, one
// ingredient pick or one stock row is enough.
bool AddExpirySheet::modificato() const
{
    if (m_salvando)
        return false; // what was typed is on its way to the backend
    if (!m_nome->text().trimmed().isEmpty() || !m_lotto->text().trimmed().isEmpty() || !m_note->toPlainText().trimmed().isEmpty())
        return true;
    if (m_giorni->text().trimmed() != QLatin1String("7") || m_produzione != m_produzioneIniziale)
        return true;
    return m_fotoUrl.has_value() || !m_picks.isEmpty() || !m_righe.isEmpty();
}

AddExpirySheet::~AddExpirySheet() = default;

// Returns nothing when no StateScope is above context, without showing a sheet. The shared
// exception slot outlives the sheet: save() writes a failed print into it just before closing, and
// it is read here after the sheet is gone.
QCoro::Task<std::optional<ExpiryItem>> AddExpirySheet::open(QWidget *context)
{
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        co_return std::nullopt;
    auto *sheet = new AddExpirySheet(*scope);
    auto stampaFallita = std::make_shared<std::exception_ptr>();
    sheet->m_stampaFallita = stampaFallita;
    QPointer<QWidget> sotto(context);
    BottomSheetOptions options;
    options.dragHandle = true;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::open(context, sheet, options);
    // A sheet dismissed without saving does not close with an ExpiryItem, so nothing is returned.
    if (!result.canConvert<ExpiryItem>())
        co_return std::nullopt;
    // The sheet is gone, so the way to the printer page leads to a page seen at once; the item
    // comes back only when the print's error is answered, so that what follows the save opens
    // after it instead of over it.
    if (*stampaFallita && sotto) {
        ErroreStampaOptions erroreStampa;
        erroreStampa.prefisso = QStringLiteral("Salvato, ma stampa fallita");
        co_await mostraErroreStampa(sotto, *stampaFallita, erroreStampa);
    }
    co_return result.value<ExpiryItem>();
}

// Unreadable days count as 0, so the expiry line then shows the production day itself.
QDate AddExpirySheet::scadenza() const
{
    return scadenzaDa(m_produzione, giorniScritti(m_giorni->text()).value_or(0));
}

// Only the picks still selected are returned, each with its name and allergen. The third field is
// left empty.
QList<RecipeIngredient> AddExpirySheet::selectedIngredients() const
{
    QList<RecipeIngredient> out;
    for (const IngredientPick &p : m_picks) {
        if (p.selected)
            out.append({p.name, p.allergen, std::nullopt});
    }
    return out;
}

// Picking the current type only re-renders. A new type clears the name, the chosen recipe and the
// ingredient picks, and closes the panel. The stock rows and their amounts are kept.
void AddExpirySheet::setTipo(const QString &tipo)
{
    if (tipo == m_tipo) {
        render();
        return;
    }
    m_tipo = tipo;
    m_autocomplete->setProductType(tipo);
    m_nome->clear();
    m_recipeId.reset();
    m_picks.clear();
    m_panelOpen = false;
    render();
}

void AddExpirySheet::setProduzione(const QDate &day)
{
    m_produzione = day;
    render();
}

// The calendar's day is stored as validity days from production, so a later change of production
// day moves the expiry with it.
void AddExpirySheet::setScadenza(const QDate &day)
{
    m_giorni->setText(QString::number(giorniFra(m_produzione, day)));
    render();
}

// Amount fields of products still chosen are kept by key, so their typed amounts survive a new
// choice. The rest are deleted. The stock error is cleared because it concerned the old rows.
void AddExpirySheet::setRighe(QList<QJsonObject> righe)
{
    QHash<QString, QLineEdit *> kept;
    for (const QJsonObject &r : righe) {
        const QString key = selettore::chiave(r);
        if (QLineEdit *edit = m_quantita.take(key))
            kept.insert(key, edit);
    }
    // The amounts of products no longer chosen go with them.
    for (QLineEdit *edit : std::as_const(m_quantita))
        delete edit;
    m_quantita = kept;
    m_righe = std::move(righe);
    m_magazzinoErrore->clear();
    buildRighe();
    render();
}

// Clears only the missing-name error, and only once a name is written. Other messages, such as a
// failed save, stay.
void AddExpirySheet::nomeCambiato()
{
    if (m_errore->message() == kNomeMancante && !m_nome->text().trimmed().isEmpty())
        setErrore({});
}

// A finished product from the suggestions is never linked to a recipe. Its days, when it has them,
// replace the validity.
void AddExpirySheet::onFinished(const QString &name, std::optional<qint64> days)
{
    m_nome->setText(name);
    m_recipeId.reset();
    if (days)
        m_giorni->setText(QString::number(*days));
    nomeCambiato();
    render();
}

// Links the recipe and takes its name and default days. All of its ingredients replace the picks,
// selected and without photos, and the panel opens to show them.
void AddExpirySheet::onRecipe(const Recipe &recipe)
{
    m_recipeId = recipe.id;
    m_nome->setText(recipe.name);
    nomeCambiato();
    if (recipe.defaultExpiryDays)
        m_giorni->setText(QString::number(*recipe.defaultExpiryDays));
    m_picks.clear();
    for (const RecipeIngredient &i : recipe.ingredients)
        m_picks.append({i.name, i.allergen, true, std::nullopt, false});
    m_panelOpen = true;
    render();
}

void AddExpirySheet::setErrore(const QString &text)
{
    m_errore->setMessage(text);
}

// Rebuilds every stock line from m_righe. The amount fields are first moved under m_righeBox,
// because deleting the old line widgets would otherwise delete them with their children. Fields
// are reused by key and new ones are made only for new keys.
void AddExpirySheet::buildRighe()
{
    for (QLineEdit *edit : std::as_const(m_quantita))
        edit->setParent(m_righeBox);
    while (QLayoutItem *item = m_righeLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_righe.size(); ++i) {
        const QJsonObject r = m_righe.at(i);
        const QString key = selettore::chiave(r);
        auto *line = new QWidget(m_righeBox);
        // The product's key goes into the line's object name, so each line can be told apart by
        // name.
        line->setObjectName(QStringLiteral("magazzinoRiga_%1").arg(key));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new QLabel(r.value(QStringLiteral("product_name")).toString(), line);
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        name->setWordWrap(true);
        senzaAllargare(name);
        texts->addWidget(name);
        QStringList parts;
        const QString lotto = r.value(QStringLiteral("batch_code")).toString().trimmed();
        if (!lotto.isEmpty())
            parts.append(QStringLiteral("lotto ") + lotto);
        const QString unita = r.value(QStringLiteral("lot_unita")).toString();
        const QJsonValue residuo = r.value(QStringLiteral("lot_residuo"));
        // The remaining quantity is listed only when the row has one. The expiry day is always
        // listed.
        if (!residuo.isUndefined() && !residuo.isNull())
            parts.append(QStringLiteral("restano ") + Formato::quantita(residuo, unita));
        parts.append(QStringLiteral("scade il ") + Formato::giorno(r.value(QStringLiteral("expiry_date"))));
        auto *details = new QLabel(parts.join(QStringLiteral(" · ")), line);
        details->setObjectName(QStringLiteral("magazzinoDettagli"));
        details->setProperty("role", QStringLiteral("muted"));
        details->setStyleSheet(QStringLiteral("font-size: 12px;"));
        details->setWordWrap(true);
        senzaAllargare(details);
        texts->addWidget(details);
        row->addLayout(texts, 1);

        QLineEdit *edit = m_quantita.value(key);
        // A new field clears the stock error on each edit, so an old complaint does not outlive
        // the amount it was about.
        if (!edit) {
            edit = new QLineEdit;
            edit->setObjectName(QStringLiteral("magazzinoUsati"));
            edit->setPlaceholderText(QStringLiteral("facolt."));
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            connect(edit, &QLineEdit::textEdited, this, [this] {
                m_magazzinoErrore->clear();
                render();
            });
            m_quantita.insert(key, edit);
        }
        edit->setAccessibleName(QStringLiteral("usati ") + name->text());
        // The field moves into this line's layout, and from then on is deleted with the line
        // unless buildRighe() moves it out first.
        edit->setParent(line);
        edit->setFixedWidth(84);
        auto *amount = new QVBoxLayout;
        amount->setSpacing(0);
        auto *usati = new QLabel(QStringLiteral("usati"), line);
        usati->setProperty("role", QStringLiteral("muted"));
        usati->setStyleSheet(QStringLiteral("font-size: 11px;"));
        usati->setBuddy(edit);
        amount->addWidget(usati);
        auto *field = new QHBoxLayout;
        field->setSpacing(4);
        field->addWidget(edit);
        auto *unit = new QLabel(unita, line);
        unit->setProperty("role", QStringLiteral("muted"));
        unit->setMinimumWidth(QFontMetrics(unit->font()).horizontalAdvance(QStringLiteral("pz ")));
        field->addWidget(unit);
        amount->addLayout(field);
        row->addLayout(amount);
        auto *togli = new QToolButton(line);
        togli->setObjectName(QStringLiteral("magazzinoTogli"));
        togli->setToolTip(QStringLiteral("Togli"));
        togli->setAccessibleName(QStringLiteral("Togli ") + name->text());
        togli->setAutoRaise(true);
        togli->setIcon(materialIcon(QStringLiteral("close"), mutedOf(this), 20));
        // Removes the row and its amount field. The field is deleted later because it is still on
        // screen during this click.
        connect(togli, &QToolButton::clicked, this, [this, key] {
            QList<QJsonObject> rest;
            for (const QJsonObject &o : std::as_const(m_righe)) {
                if (selettore::chiave(o) != key)
                    rest.append(o);
            }
            if (QLineEdit *gone = m_quantita.take(key))
                gone->deleteLater();
            m_righe = rest;
            // The button that was pressed goes with its row once this click is over.
            QMetaObject::invokeMethod(this, [this] {
                buildRighe();
                render();
            }, Qt::QueuedConnection);
        });
        row->addWidget(togli);
        m_righeLayout->addWidget(line);
    }
}

// Derives every visible state from the members, so it can be called after any change in any order.
void AddExpirySheet::render()
{
    const bool lavorato = m_tipo == kLavorato;
    m_finito->setChecked(!lavorato);
    m_lavorato->setChecked(lavorato);
    m_panel->setVisible(lavorato);
    m_panel->render(m_panelOpen);
    m_magazzino->setVisible(lavorato);
    const ThemeColors &c = themeColors(isDarkContext(this));
    const bool erroreMagazzino = !m_magazzinoErrore->text().isEmpty();
    m_magazzino->setStyleSheet(QStringLiteral("QFrame#magazzino { border: 1px solid %1; border-radius: 10px; }")
                                   .arg((erroreMagazzino ? c.danger : c.border).name()));
    m_magazzinoErrore->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    m_magazzinoErrore->setVisible(erroreMagazzino);
    m_scegli->setText(m_righe.isEmpty() ? QStringLiteral("Scegli") : QStringLiteral("Cambia"));
    // Choosing stock is blocked while a save runs, since the rows were already read for the item.
    m_scegli->setEnabled(!m_salvando);
    m_magazzinoAiuto->setVisible(m_righe.isEmpty());
    m_righeBox->setVisible(!m_righe.isEmpty());

    m_data->setValue(m_produzione);
    m_scadenza->setText(QStringLiteral("Scade il ") + scadenza().toString(QStringLiteral("dd/MM/yyyy")));
    m_foto->setPhotoUrl(m_fotoUrl);
    m_foto->setBusy(m_fotoInCorso);
    m_bottoni.mostra(m_salvando, this);
}

// Offers days from the production day up to five years from today (1825 days). If the production
// day is later than that, max() keeps the range from being empty.
QCoro::Task<> AddExpirySheet::scegliScadenza()
{
    QPointer<AddExpirySheet> self(this);
    releaseFocus();
    const QDate first = m_produzione;
    const QDate last = (m_scope ? m_scope->clock().now().date() : first).addDays(1825);
    // A validity beyond the calendar opens it on its last day.
    const QDate initial = std::clamp(scadenza(), first, std::max(first, last));
    const QString aiuto = QStringLiteral("Scadenza del prodotto");
    const std::optional<QDate> chosen = co_await scegliData(this, initial, first, last, aiuto);
    releaseFocus();
    // Nothing changes if the form was destroyed while the calendar was open, or if no day was
    // chosen.
    if (!self || !chosen)
        co_return;
    setScadenza(*chosen);
}

// Only one photo at a time: m_fotoInCorso blocks repeat calls and shows the button as busy. A lot
// code read from the photo fills the lot only when it is empty, but the notice always shows. A
// cancelled capture leaves any earlier photo in place.
QCoro::Task<> AddExpirySheet::pickPhoto()
{
    if (m_fotoInCorso || !m_scope)
        co_return;
    QPointer<AddExpirySheet> self(this);
    QPointer<StateScope> scope(m_scope);
    m_fotoInCorso = true;
    setErrore({});
    render();
    const auto api = scope->haccpApi();
    // The picker and clock come from the scope's platform. The upload goes through the same facade
    // as the rest of the form.
    PhotoService service(*scope->platform().imagePicker, scope->clock(), this);
    PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
    std::optional<PhotoCaptureResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.captureAndUpload(std::move(upload), true);
    } catch (...) {
        failure = std::current_exception();
    }
    // After the await the form may be gone, so no member is touched then.
    if (!self)
        co_return;
    if (failure) {
        setErrore(QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(failure));
    } else if (result) {
        m_fotoUrl = result->url;
        if (result->lotCode) {
            if (m_lotto->text().trimmed().isEmpty())
                m_lotto->setText(*result->lotCode);
            showAppSnack(this, QStringLiteral("Codice lotto rilevato dalla foto: ") + *result->lotCode);
        }
    }
    m_fotoInCorso = false;
    render();
}

// Unlike pickPhoto(), this has no busy flag and leaves the lot alone. It only returns the address
// to the ingredients panel.
QCoro::Task<std::optional<QString>> AddExpirySheet::pickIngredientPhoto()
{
    if (!m_scope)
        co_return std::nullopt;
    QPointer<AddExpirySheet> self(this);
    QPointer<StateScope> scope(m_scope);
    m_nome->clearFocus();
    releaseFocus();
    const auto api = scope->haccpApi();
    PhotoService service(*scope->platform().imagePicker, scope->clock(), this);
    PhotoService::Upload upload = [api](QByteArray bytes, QString name) { return api->uploadPhoto(std::move(bytes), std::move(name)); };
    std::optional<PhotoCaptureResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.captureAndUpload(std::move(upload), false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        setErrore(QStringLiteral("Foto non caricata: ") + ApiClient::errMessage(failure));
        co_return std::nullopt;
    }
    if (!result)
        co_return std::nullopt;
    co_return result->url;
}

// The current rows go in as the starting selection. A cancelled picker leaves them as they were.
QCoro::Task<> AddExpirySheet::scegliDalMagazzino()
{
    if (m_salvando)
        co_return;
    QPointer<AddExpirySheet> self(this);
    const QString titolo = QStringLiteral("Ingredienti dal magazzino");
    const std::optional<QList<QJsonObject>> chosen = co_await scegliProdottiCoinvolti(this, m_righe, titolo);
    if (!self || !chosen)
        co_return;
    setRighe(*chosen);
}

// Reports a print failure through failure instead of throwing, so save() can finish closing the
// sheet first. Without a scope it does nothing.
QCoro::Task<> AddExpirySheet::printNewItem(ExpiryItem item, std::exception_ptr &failure)
{
    if (!m_scope)
        co_return;
    try {
        co_await stampaEtichettaProdotto(*m_scope, std::move(item), 1);
    } catch (...) {
        failure = std::current_exception();
    }
}

// Runs the whole save. It validates, then marks the form as saving, copies every field, and awaits
// the backend calls one by one. Each await may outlive the form, so later steps read only those
// copies and check mostrato() before touching widgets.
QCoro::Task<> AddExpirySheet::save(bool print)
{
    if (m_salvando || !m_scope)
        co_return;
    QPointer<AddExpirySheet> self(this);
    QPointer<StateScope> scope(m_scope);

    // 1-2. Name and validity.
    const QString nome = m_nome->text().trimmed();
    const std::optional<int> giorni = giorniScritti(m_giorni->text());
    // Each attempt sets or clears the name error, so a fixed name stops showing it.
    setErrore(nome.isEmpty() ? kNomeMancante : QString());
    // Dates travel with a four-digit year: a validity past it cannot be sent.
    const bool giorniValidi = giorni && *giorni >= 0 && scadenzaDa(m_produzione, *giorni).year() <= 9999;
    m_giorniErrore->setText(giorniValidi ? QString() : QStringLiteral("Numero non valido"));
    m_giorniErrore->setVisible(!giorniValidi);
    if (nome.isEmpty() || !giorniValidi) {
        render();
        co_return;
    }

    // 3. The stock products and their amounts.
    const bool lavorato = m_tipo == kLavorato;
    QList<HaccpApi::IngredienteUsato> righe;
    if (lavorato) {
        QHash<QString, QString> quantita;
        for (auto it = m_quantita.cbegin(); it != m_quantita.cend(); ++it)
            quantita.insert(it.key(), it.value()->text());
        const IngredientiMagazzino letti = ingredientiDalMagazzino(m_righe, quantita);
        // A bad amount stops the save before any backend call.
        if (letti.errore) {
            m_magazzinoErrore->setText(*letti.errore);
            render();
            co_return;
        }
        righe = letti.righe;
    }

    // 4. Busy until the sequence ends.
    m_magazzinoErrore->clear();
    // Being busy blocks a second save, disables the stock picker and turns off the close prompt.
    m_salvando = true;
    render();

    // 5. Everything the sequence needs, taken now: the form may close while it runs.
    const QList<RecipeIngredient> scelti = lavorato ? selectedIngredients() : QList<RecipeIngredient>();
    const std::optional<QString> testo = testoIngredienti(scelti, righe);
    const std::optional<qint64> ricettaScelta = m_recipeId;
    QList<HaccpApi::IngredientPhoto> fotoIngredienti;
    QStringList nuovi;
    // Only selected picks count. Photos are sent only when their address is not empty, and picks
    // marked new are added to the catalogue later.
    for (const IngredientPick &p : std::as_const(m_picks)) {
        if (!p.selected)
            continue;
        if (p.photo && !p.photo->isEmpty())
            fotoIngredienti.append({p.name, *p.photo});
        if (p.nuovo)
            nuovi.append(p.name);
    }
    HaccpApi::NewExpiryItem nuovo;
    nuovo.productName = nome;
    nuovo.expiryDate = scadenzaDa(m_produzione, *giorni);
    nuovo.productType = m_tipo;
    nuovo.productionDate = m_produzione;
    const QString lotto = m_lotto->text().trimmed();
    if (!lotto.isEmpty())
        nuovo.batchCode = lotto;
    nuovo.ingredientsText = testo;
    nuovo.photoUrl = m_fotoUrl;
    // Ingredient photos are sent only for prepared products, even if picks remain from before a
    // type change.
    if (lavorato)
        nuovo.ingredientPhotos = fotoIngredienti;
    const QString note = m_note->toPlainText().trimmed();
    if (!note.isEmpty())
        nuovo.notes = note;
    nuovo.ingredienti = righe;
    const auto api = scope->haccpApi();

    // 6. A preparation without a recipe makes one.
    std::optional<qint64> ricettaCreata;
    // A prepared product without a chosen recipe gets a new recipe with this name, days and
    // ingredients. If that fails, the item is still made without one.
    if (lavorato && !ricettaScelta) {
        try {
            const std::optional<qint64> giorniRicetta = *giorni;
            const Recipe ricetta = co_await api->saveRecipe(giorniRicetta, scelti, nome, kLavorato);
            ricettaCreata = ricetta.id;
        } catch (...) {
            // The item is made without a recipe.
        }
    }
    nuovo.recipeId = ricettaScelta ? ricettaScelta : ricettaCreata;

    // 7-8. The item; a recipe made for it goes again when it fails.
    std::optional<ExpiryItem> item;
    std::exception_ptr failure;
    try {
        item = co_await api->createExpiryItem(nuovo);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Deletes the recipe made for this item, so a failed item leaves no recipe behind. A
        // failure of that delete is ignored.
        if (ricettaCreata) {
            try {
                co_await api->deleteRecipe(*ricettaCreata);
            } catch (...) {
            }
        }
        // The error is shown only while the form is still shown. A closed form just ends the save.
        if (mostrato(self)) {
            setErrore(QStringLiteral("Non salvato: ") + ApiClient::errMessage(failure));
            m_salvando = false;
            render();
        }
        co_return;
    }

    // 9-11. The catalogues learn from it; their failures leave the item as it is.
    bool configCambiata = ricettaCreata.has_value();
    // A finished product's name goes into the catalogue with its validity. A prepared one updates
    // its chosen recipe's ingredients and adds its new ingredients without days. Each failure is
    // ignored, since the item already exists.
    if (!lavorato) {
        try {
            const std::optional<qint64> giorniCatalogo = *giorni;
            co_await api->addIngredientToCatalog(nome, giorniCatalogo);
        } catch (...) {
        }
    } else {
        if (ricettaScelta && !scelti.isEmpty()) {
            try {
                co_await api->updateRecipeIngredients(*ricettaScelta, scelti);
                configCambiata = true;
            } catch (...) {
            }
        }
        for (const QString &n : std::as_const(nuovi)) {
            try {
                co_await api->addIngredientToCatalog(n, std::nullopt);
            } catch (...) {
            }
        }
    }

    // The opener bumps the data counter for the item it gets back; a form closed meanwhile gives
    // back nothing, so the item is announced here instead, or it would stay off the calendar.
    bool configAnnunciata = false;
    // Captures the locals by reference, so it must run before save() returns. It announces the new
    // data, and the config change unless it was already sent.
    const auto chiusa = [&] {
        if (!scope)
            return;
        notifyDataChanged(*scope);
        if (configCambiata && !configAnnunciata)
            notifyConfigChanged(*scope);
    };
    // The form was closed during the backend calls: announce here and stop.
    if (!mostrato(self)) {
        chiusa();
        co_return;
    }
    // 12.
    if (configCambiata && scope) {
        notifyConfigChanged(*scope);
        configAnnunciata = true;
    }
    // 13-14.
    std::exception_ptr stampaFallita;
    if (print) {
        // The print is awaited while the sheet is still open. A failure is kept for open() to show
        // after the sheet closes.
        co_await printNewItem(*item, stampaFallita);
        if (!mostrato(self)) {
            chiusa();
            co_return;
        }
    }
    m_salvando = false;
    render();
    // The sheet goes first: its opener shows a failed print on the page beneath (see open).
    if (m_stampaFallita)
        *m_stampaFallita = stampaFallita;
    // If closeWith() reports that it did not close a sheet, the item never reaches an opener, so
    // it is announced here.
    if (!BottomSheet::closeWith(this, QVariant::fromValue(*item)))
        chiusa();
}

} // namespace haccp
