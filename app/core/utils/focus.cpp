#include "core/utils/focus.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace haccp {

namespace {

void clearNow()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

// A page: the outermost container below a page stack or an overlay (whose widget carries
// "limiteFuoco"), or below the window.
bool ePagina(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    return !parent || w->isWindow() || qobject_cast<const QStackedWidget *>(parent) || parent->property("limiteFuoco").toBool()
           || parent->isWindow();
}

QWidget *paginaDi(const QList<QPointer<QWidget>> &catena)
{
    for (const QPointer<QWidget> &w : catena) {
        if (w && ePagina(w))
            return w;
    }
    return nullptr;
}

// The Tab stops inside `inside`, in Tab order.
QList<QWidget *> fermateIn(const QWidget *inside)
{
    QList<QWidget *> out;
    QWidget *window = inside->window();
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (inside->isAncestorOf(w) && fermataTab(w))
            out.append(w);
    }
    return out;
}

// A list view given back its focus goes back to the row of the record it was on, else to the row
// now in its place: a model built again leaves it on no row, and the ring would show nowhere.
void sullaRiga(QWidget *control, const FuocoPrima &prima)
{
    auto *view = qobject_cast<QAbstractItemView *>(control);
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model || prima.riga < 0 || model->rowCount(view->rootIndex()) == 0)
        return;
    const QModelIndex root = view->rootIndex();
    int riga = -1;
    if (prima.record.isValid()) {
        for (int r = 0; r < model->rowCount(root) && riga < 0; ++r) {
            if (model->index(r, 0, root).data(kRuoloRecord) == prima.record)
                riga = r;
        }
    }
    if (riga < 0)
        riga = std::min(prima.riga, model->rowCount(root) - 1);
    const QModelIndex index = model->index(riga, 0, root);
    if (view->currentIndex() == index)
        return;
    if (QItemSelectionModel *selection = view->selectionModel())
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view->scrollTo(index);
}

void daiFuoco(QWidget *control, const FuocoPrima &prima)
{
    sullaRiga(control, prima);
    control->setFocus(Qt::OtherFocusReason);
}

// The focus given back while its list was still loading waits on a stand-in control: the list
// built when the answer comes gives it to the same record (or the one in its place), unless the
// person has moved it meanwhile.
class FuocoInAttesa : public QObject {
public:
    FuocoInAttesa(QWidget *pagina, FuocoPrima prima, QWidget *sostituto)
        : QObject(pagina), m_prima(std::move(prima)), m_sostituto(sostituto)
    {
        setObjectName(QStringLiteral("fuocoInAttesa"));
        // A window left and made active again passes through no focus at all: that is no move.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && now != m_sostituto)
                deleteLater();
        });
    }
    [[nodiscard]] const FuocoPrima &prima() const { return m_prima; }
    [[nodiscard]] bool vale() const { return m_sostituto && m_sostituto->window()->focusWidget() == m_sostituto; }
    // Whether it waits for `list`: one it was in, or any list shown inside the body that holds it
    // while the page loads (one still hidden there would hand it on to nothing).
    [[nodiscard]] bool attende(const QWidget *list) const
    {
        return m_prima.catena.contains(list) || (m_sostituto && m_sostituto->isAncestorOf(list) && list->isVisible());
    }

private:
    FuocoPrima m_prima;
    QPointer<QWidget> m_sostituto;
};

FuocoInAttesa *inAttesa(const QWidget *pagina)
{
    return pagina ? pagina->findChild<FuocoInAttesa *>(QStringLiteral("fuocoInAttesa"), Qt::FindDirectChildrenOnly) : nullptr;
}

void lasciaInAttesa(QWidget *pagina, const FuocoPrima &prima, QWidget *sostituto)
{
    delete inAttesa(pagina);
    if (sostituto)
        new FuocoInAttesa(pagina, prima, sostituto);
}

} // namespace

void releaseFocus()
{
    clearNow();
    if (auto *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { clearNow(); });
}

bool eCampo(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return !spin->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

QWidget *primoCampo(QWidget *inside)
{
    if (!inside)
        return nullptr;
    for (QWidget *w = inside->nextInFocusChain(); w && w != inside; w = w->nextInFocusChain()) {
        if (inside->isAncestorOf(w) && eCampo(w) && w->isVisibleTo(inside) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

bool fermataTab(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
           && !qobject_cast<const QScrollArea *>(w);
}

FuocoPrima ricordaFuoco(const QWidget *window)
{
    FuocoPrima prima;
    QWidget *focus = window ? window->focusWidget() : nullptr;
    // A container holding the focus for a control switched off while busy stands for that control.
    if (focus && focus->focusPolicy() == Qt::NoFocus) {
        for (QWidget *w : focus->findChildren<QWidget *>()) {
            if (w->property(kFuocoInAttesaSu).value<QPointer<QWidget>>() == focus) {
                focus = w;
                break;
            }
        }
    }
    for (QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget())
        prima.catena.append(w);
    if (prima.isEmpty())
        return prima;
    prima.nome = focus->objectName();
    prima.classe = focus->metaObject()->className();
    prima.pagina = paginaDi(prima.catena);
    if (prima.pagina) {
        const QList<QWidget *> fermate = fermateIn(prima.pagina);
        // The stops before it: a stop gone and built again finds its place among the new ones.
        prima.posto = 0;
        QWidget *top = focus->window();
        for (QWidget *w = top->nextInFocusChain(); w && w != top && w != focus; w = w->nextInFocusChain()) {
            if (fermate.contains(w))
                ++prima.posto;
        }
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(focus); view && view->currentIndex().isValid()) {
        prima.riga = view->currentIndex().row();
        prima.record = view->currentIndex().data(kRuoloRecord);
    }
    return prima;
}

FuocoPrima ricordaFuocoIn(const QWidget *inside)
{
    if (!inside)
        return {};
    // The focus waiting for this list to come back, wherever it waits.
    const QWidget *pagina = inside;
    while (pagina && !ePagina(pagina))
        pagina = pagina->parentWidget();
    if (const FuocoInAttesa *attesa = inAttesa(pagina); attesa && attesa->vale() && attesa->attende(inside))
        return attesa->prima();
    QWidget *focus = inside->window()->focusWidget();
    if (focus && inside->isAncestorOf(focus))
        return ricordaFuoco(inside->window());
    return {};
}

bool restituisciFuoco(const FuocoPrima &prima)
{
    if (prima.isEmpty())
        return false;
    QWidget *control = prima.catena.first();
    const bool mostrato = control && control->isVisible() && control->isEnabled();
    // A control still off for what it opened (a task's row while its page runs, closed before
    // the opener's wait resumes) is not passed over for the next one: its container holds the
    // focus again, and hands it back to the control as soon as that is on again.
    if (control && control->isVisible() && !control->isEnabled()) {
        const QPointer<QWidget> attesa = control->property(kFuocoInAttesaSu).value<QPointer<QWidget>>();
        if (attesa && attesa->isVisible()) {
            attesa->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // A container the focus was left on (a page's scroll area, a list's box) draws no ring: its
    // first control takes it instead.
    if (mostrato && control->focusPolicy() != Qt::NoFocus && !qobject_cast<QScrollArea *>(control)) {
        daiFuoco(control, prima);
        return true;
    }
    // The innermost container still shown, and the page it belongs to. Reached through a page
    // stack whose page went (a page popped meanwhile), the page now in front of that stack.
    QWidget *vicino = nullptr;
    QWidget *pagina = nullptr;
    for (qsizetype i = mostrato ? 0 : 1; i < prima.catena.size() && !vicino; ++i) {
        QWidget *w = prima.catena.at(i);
        if (!w || !w->isVisible())
            continue;
        vicino = w;
        auto *stack = qobject_cast<QStackedWidget *>(w);
        if (stack && i > 0 && (!prima.catena.at(i - 1) || prima.catena.at(i - 1)->parentWidget() != stack
                      || stack->currentWidget() != prima.catena.at(i - 1)))
            pagina = stack->currentWidget();
        for (qsizetype j = i; j < prima.catena.size() && !pagina; ++j) {
            if (prima.catena.at(j) && ePagina(prima.catena.at(j)))
                pagina = prima.catena.at(j);
        }
    }
    if (!vicino || !pagina || !pagina->isVisible())
        return false;
    const QList<QWidget *> fermate = fermateIn(pagina);
    if (fermate.isEmpty())
        return false;
    // The same record's control in the list built again: one, of the same kind, with its name.
    if (!prima.nome.isEmpty()) {
        QWidget *stesso = nullptr;
        int quanti = 0;
        for (QWidget *w : fermate) {
            if (w->objectName() == prima.nome && prima.classe == w->metaObject()->className()) {
                stesso = w;
                ++quanti;
            }
        }
        if (quanti == 1) {
            lasciaInAttesa(pagina, prima, nullptr);
            daiFuoco(stesso, prima);
            return true;
        }
    }
    // The control now in its place on the same page, of the same kind (the next card of a list
    // that lost one, the last one when it was the last).
    if (pagina == prima.pagina && prima.posto >= 0) {
        QWidget *alPosto = fermate.at(std::min<qsizetype>(prima.posto, fermate.size() - 1));
        if (prima.classe == alPosto->metaObject()->className()) {
            lasciaInAttesa(pagina, prima, nullptr);
            daiFuoco(alPosto, prima);
            return true;
        }
    }
    // A form's first field, else the first control of the nearest container still shown within
    // the page; there it waits for the list, when it is loading again.
    QWidget *sostituto = primoCampo(pagina);
    for (QWidget *w = vicino; w && !sostituto; w = w->parentWidget()) {
        if (pagina->isAncestorOf(w) || w == pagina) {
            for (QWidget *f : fermate) {
                if (w->isAncestorOf(f)) {
                    sostituto = f;
                    break;
                }
            }
        }
        if (w == pagina)
            break;
    }
    if (!sostituto)
        sostituto = fermate.first();
    daiFuoco(sostituto, prima);
    lasciaInAttesa(pagina, prima, sostituto);
    return true;
}

bool restituisciFuocoAiNuovi(const FuocoPrima &prima, QWidget *dove, QWidget *corpo)
{
    if (prima.isEmpty() || !dove || !corpo || !dove->isVisible() || !corpo->isVisible())
        return false;
    QWidget *stesso = nullptr;
    if (!prima.nome.isEmpty()) {
        int quanti = 0;
        for (QWidget *w : fermateIn(dove)) {
            if (w->objectName() == prima.nome && prima.classe == w->metaObject()->className()) {
                stesso = w;
                ++quanti;
            }
        }
        if (quanti != 1)
            stesso = nullptr;
    }
    if (!stesso)
        stesso = primoCampo(corpo);
    if (!stesso) {
        const QList<QWidget *> fermate = fermateIn(corpo);
        stesso = fermate.isEmpty() ? nullptr : fermate.first();
    }
    if (stesso) {
        daiFuoco(stesso, prima);
        return true;
    }
    // Nothing there yet, the page still loading: the body holds the focus meanwhile, and the
    // list built inside it when the answer comes gives it to the same control, else to its first.
    corpo->setFocus(Qt::OtherFocusReason);
    FuocoPrima attesa = ricordaFuoco(corpo->window());
    if (attesa.isEmpty() || !attesa.pagina)
        return false;
    attesa.nome = prima.nome;
    attesa.classe = prima.classe;
    attesa.posto = -1;
    lasciaInAttesa(attesa.pagina, attesa, corpo);
    return true;
}

} // namespace haccp
