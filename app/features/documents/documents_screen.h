#pragma once

#include "core/state/state.h"
#include "models/document_meta.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace haccp {

class DocumentiModel;
class DocRowDelegate;
class ListaDocumenti;
class ScrittureInCorso;
class StateScope;

// One answer of the document list: the documents in the order received and whether the backend
// lets this user manage them.
struct DocsAnswer {
    QList<DocumentMeta> documents;
    bool canManage = false;

    // Throws ParseError when a document cannot be read (a list is shown whole or not at all).
    static DocsAnswer fromJson(const QJsonObject &answer);
    bool operator==(const DocsAnswer &) const = default;
};

// What a document row shows and how a download is named: pure rules, tested without a window.
struct DocRow {
    // The five categories in the order of the chips and drop-downs: key and label.
    [[nodiscard]] static const QList<std::pair<QString, QString>> &categories();
    // The singular label of a row ("Manuale"); an unknown key as it comes.
    [[nodiscard]] static QString categoryLabel(const QString &category);
    // 1023 B, 1.0 KB, 1.5 MB: one decimal, always with a point.
    [[nodiscard]] static QString kb(qint64 size);
    // The extension of the uploaded file's name, lower case and without characters a file name
    // cannot hold; none without a "." or with nothing after the last one.
    [[nodiscard]] static std::optional<QString> extFromOriginal(const QString &originalName);
    // The local name of a download: the title made a safe file name ("documento" when nothing is
    // left), then the extension of the original name (or of the MIME type when it has none)
    // unless the title already ends with it. The extension never comes from the title.
    [[nodiscard]] static QString safeFileName(const QString &title, const QString &originalName, const QString &mimeType);
    // The Material icon of a MIME type: image, PDF, text document, sheet or any file.
    [[nodiscard]] static QString iconFor(const QString &mimeType);
    // The title, or the original file name when it has none.
    [[nodiscard]] static QString displayTitle(const DocumentMeta &document);
    // Row label • size • dd/MM/yyyy.
    [[nodiscard]] static QString subtitle(const DocumentMeta &document);
};

// The document lists of the session, one per category (the empty key: all documents), kept by
// the window for as long as it lives; a new session (new facade) drops them, and each loads again
// when shown.
class DocsProvider : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QJsonObject>(std::optional<QString>)>;

    // Reads through the facade of `scope`'s session.
    explicit DocsProvider(StateScope *scope, QObject *parent = nullptr);
    // Reads through `fetch` (tests, benchmark).
    explicit DocsProvider(Fetch fetch, QObject *parent = nullptr);

    // The holder of the window of `context`, made there on first use; none without a state scope.
    [[nodiscard]] static DocsProvider *of(QWidget *context);

    // The list of a category, made (not loaded) on first use.
    [[nodiscard]] Loader<DocsAnswer> &list(const QString &category);
    // Reloads the lists already made, each keeping its answer on screen meanwhile.
    void reloadAll();

private:
    Loader<DocsAnswer> *make(const QString &category);

    Fetch m_fetch;
    QHash<QString, Loader<DocsAnswer> *> m_lists;
};

// "/documents": the venue's archive of documents by category, downloaded and opened by anyone,
// uploaded, renamed, recategorised and deleted by managers.
class DocumentsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DocumentsScreen(QWidget *parent = nullptr);

    // The chosen category; empty: all documents.
    [[nodiscard]] QString category() const { return m_category; }
    void setCategory(const QString &category);
    // Lists read from `provider` in place of the window's (benchmark).
    void useProvider(DocsProvider *provider);
    // Whether the chosen list has settled (loaded or failed) and is shown.
    [[nodiscard]] bool idle() const;

    // F5: reloads the chosen list, which stays on screen meanwhile.
    void refresh();
    QCoro::Task<> uploadDocument();
    QCoro::Task<> openOrDownload(DocumentMeta document, bool open);
    QCoro::Task<> renameDocument(DocumentMeta document);
    QCoro::Task<> deleteDocument(DocumentMeta document);

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void watch();
    void render();
    [[nodiscard]] bool userCanManage() const;
    [[nodiscard]] Loader<DocsAnswer> *chosen() const;
    // After a rename or delete: every list reloads; completes once the list on screen has.
    QCoro::Task<> reloadEveryList();

    QPointer<StateScope> m_scope;
    QPointer<DocsProvider> m_provider;
    QString m_category;
    QMetaObject::Connection m_watching;
    const Loader<DocsAnswer> *m_shownAnswer = nullptr;
    int m_shownGeneration = -1;
    QToolButton *m_upload;
    QButtonGroup *m_chips;
    QStackedWidget *m_pages;
    QWidget *m_errorCard;
    ListaDocumenti *m_list;
    DocumentiModel *m_model;
    DocRowDelegate *m_delegate;
    ScrittureInCorso *m_scritture;
};

} // namespace haccp
