#pragma once

#include "models/document_meta.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <functional>

namespace haccp {

// The documents of one list answer, in the order received.
class DocumentiModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, IconRole, IdRole };

    using QAbstractListModel::QAbstractListModel;
    void setDocuments(QList<DocumentMeta> documents);
    [[nodiscard]] const DocumentMeta &at(int row) const { return m_documents.at(row); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<DocumentMeta> m_documents;
};

// What a row does when clicked or chosen from the keyboard.
enum class AzioneDoc { Nessuna, Apri, Rinomina, Scarica, Elimina };

// Paints a document row: badge, title, details and the trailing buttons ("Rinomina", "Scarica",
// "Elimina"; the first and last only with the manage flag), and maps clicks to them.
class DocRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;
    static constexpr int kGap = 8;
    static constexpr int kSide = 16;

    explicit DocRowDelegate(QListView *view);
    void setManage(bool manage);
    [[nodiscard]] bool manage() const { return m_manage; }
    // Whether a write (rename, delete) on the document of a row runs: its buttons are painted off.
    void setInCorso(std::function<bool(qint64 id)> inCorso) { m_inCorso = std::move(inCorso); }
    [[nodiscard]] bool inCorso(const QModelIndex &index) const;
    // The buttons a row shows, in order.
    [[nodiscard]] QList<AzioneDoc> buttons() const;
    // Where a button sits in a row of the view (tests click there).
    [[nodiscard]] QRect buttonRect(const QRect &row, AzioneDoc azione) const;
    [[nodiscard]] AzioneDoc hit(const QRect &row, const QPoint &pos) const;
    [[nodiscard]] static QString label(AzioneDoc azione);
    void clearHover();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override;

signals:
    void triggered(const QModelIndex &index, AzioneDoc azione);

private:
    [[nodiscard]] static QRect cardRect(const QRect &row);

    QListView *m_view;
    bool m_manage = false;
    std::function<bool(qint64)> m_inCorso;
    QPersistentModelIndex m_hoverIndex;
    AzioneDoc m_hover = AzioneDoc::Nessuna;
    QPersistentModelIndex m_pressIndex;
    AzioneDoc m_press = AzioneDoc::Nessuna;
};

// The list of documents: Enter opens the current one, Ctrl+S downloads it, F2 renames and Delete
// deletes it (with the manage flag); the context menu key lists the same actions.
class ListaDocumenti : public QListView {
    Q_OBJECT
public:
    explicit ListaDocumenti(QWidget *parent = nullptr);
    void setRowDelegate(DocRowDelegate *delegate);

signals:
    void azione(const QModelIndex &index, AzioneDoc azione);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    DocRowDelegate *m_delegate = nullptr;
};

} // namespace haccp
