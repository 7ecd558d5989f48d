#pragma once

#include "widgets/modal_overlay.h"

#include <QPointer>
#include <QVariant>
#include <optional>
#include <qcorotask.h>

class QFrame;
class QScrollArea;

namespace haccp {

namespace detail {
// Carries a modal's result to its awaiting coroutine even when the modal is already gone.
class ResultRelay : public QObject {
    Q_OBJECT
signals:
    void done(const QVariant &result);
};
} // namespace detail

struct BottomSheetOptions {
    bool dragHandle = true;
    // The sheet may grow to the window's full height (otherwise at most 9/16 of it).
    bool scrollControlled = true;
    // Tapping outside, dragging it down or a back closes it without a result.
    bool dismissible = true;
    // A sheet of this share of the window's height, whatever its content, that its handle drags
    // between the two limits; dragged well below the lower one it closes.
    std::optional<double> heightShare;
    double minShare = 0.4;
    double maxShare = 0.95;
};

// A modal panel rising from the bottom of the window, over every page and snack bar.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;

    // Shows `content` in a sheet over the window that holds `context` and completes with the value
    // the sheet was closed with (an invalid QVariant when dismissed).
    static QCoro::Task<QVariant> open(QWidget *context, QWidget *content, BottomSheetOptions options = {});
    // The sheet that holds `inside`, or none.
    [[nodiscard]] static BottomSheet *of(const QWidget *inside);
    // Closes the sheet holding `inside` with `result`; false when there is none.
    static bool closeWith(const QWidget *inside, const QVariant &result = {});

    BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options);
    ~BottomSheet() override;

    void close(const QVariant &result = {});
    Q_INVOKABLE void dismiss() override;
    [[nodiscard]] QWidget *content() const { return m_content; }

signals:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void place() override;

private:
    // Asks "Uscire senza salvare?" and closes when the answer is to leave.
    QCoro::Task<> chiudiSeConfermato();

    BottomSheetOptions m_options;
    QFrame *m_panel;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_content;
    bool m_finished = false;
    bool m_chiedendo = false;
    int m_dragStartY = -1;
    double m_share = 0;
    double m_dragStartShare = 0;
};

} // namespace haccp
